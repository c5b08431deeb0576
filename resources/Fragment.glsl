#version 100
// Video-range BT.601 YUV from three one-byte textures to an opaque RGB colour.
precision mediump float;
varying vec2 v_texCoord;
uniform sampler2D SamplerY;
uniform sampler2D SamplerU;
uniform sampler2D SamplerV;

void main() {
    float y = 1.164384 * (texture2D(SamplerY, v_texCoord).r - 0.062745);
    float u = texture2D(SamplerU, v_texCoord).r - 0.501961;
    float v = texture2D(SamplerV, v_texCoord).r - 0.501961;
    vec3 rgb = vec3(y + 1.596027 * v,
                    y - 0.391762 * u - 0.812968 * v,
                    y + 2.017232 * u);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
