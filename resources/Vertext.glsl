#version 100
// The quad in clip space; the texture coordinate goes on to the fragment stage.
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 v_texCoord;

void main() {
    v_texCoord = texCoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
