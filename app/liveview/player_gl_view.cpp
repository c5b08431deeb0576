#include "app/liveview/player_gl_view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "engine/quillon.h"
#include "platform/foundation/log.h"
#include "platform/foundation/reset.h"
#include "platform/ui/graphics.h"
#include "platform/ui/picture_cache.h"
#include "platform/ui/render.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"

#if defined(__SANITIZE_ADDRESS__)
#define OKAVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OKAVO_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef OKAVO_ADDRESS_SANITIZER
// Address-sanitizer builds only, for every program that can make this view. The software
// rasteriser's compiler library has thread-local storage that glibc allocates from the
// heap on first use. The sanitizer runtime (GCC up to 13, LLVM up to 16) takes such a
// block that happens to start 16 bytes into a page for an old glibc's layout, reads the
// heap chunk header before it as the block's place and size, and the leak check at exit
// then dies scanning that range ("Tracer caught signal 11"), whatever the program did.
// The blocks are ordinary heap chunks reached from the thread's own table, so the leak
// check still sees what they hold when the runtime does not track them separately.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

// The quad over the whole viewport; texture row 0 (the picture's top row) at the top.
const GLfloat kSquareVertices[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kCoordVertices[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
enum { ATTRIB_VERTEX = 0, ATTRIB_TEXTURE = 1 };

// Larger pictures are refused before anything is uploaded.
constexpr int kMaxPictureSide = 8192;

// Planar 4:2:0 plane sizes and offsets; the chroma halves round toward zero and V follows
// U directly.
struct Planes {
    size_t y, c;
    static Planes of(unsigned w, unsigned h) {
        return {size_t(w) * size_t(h), size_t(w / 2) * size_t(h / 2)};
    }
    size_t uOffset() const { return y; }
    size_t vOffset() const { return y + c; }
    size_t total() const { return y + 2 * c; }
};

std::mutex gFaultsMutex;
PlayerGLView::Faults gFaults;

PlayerGLView::Faults faults() {
    std::lock_guard lock(gFaultsMutex);
    return gFaults;
}

void endProcess(int status) {
    auto exitProcess = faults().exitProcess;
    if (exitProcess) {
        exitProcess(status);
        return;
    }
    std::exit(status);
}

// One display for the whole process, made on first use and never terminated: the driver
// stays loaded for the life of the process, however many views come and go.
EGLDisplay display() {
    static const EGLDisplay d = [] {
        EGLDisplay dpy =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(dpy, &major, &minor)) return EGL_NO_DISPLAY;
        return dpy;
    }();
    return d;
}

EGLContext createContext() {
    if (faults().failContext) return EGL_NO_CONTEXT;
    EGLDisplay dpy = display();
    if (dpy == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_ES_API)) return EGL_NO_CONTEXT;
    // No window system, so no surface and no config: the drawable is our own renderbuffer.
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    return eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

}  // namespace

// Makes the view's context current on this thread for one step and releases it after,
// so the drawing loop's thread and the main thread can take turns.
class PlayerGLView::Current {
  public:
    explicit Current(void* context) : context_(context) {
        ok_ = context_ && !faults().failMakeCurrent &&
              eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    ~Current() {
        if (ok_) eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    explicit operator bool() const { return ok_; }

  private:
    void* context_;
    bool ok_ = false;
};

void PlayerGLView::setFaultsForTesting(Faults f) {
    static std::once_flag hook;
    std::call_once(
        hook, [] { platform::registerResetHook("PlayerGLView", [] { setFaultsForTesting({}); }); });
    std::lock_guard lock(gFaultsMutex);
    gFaults = std::move(f);
}

PlayerGLView::PlayerGLView(const platform::Rect& frame) : platform::View(frame) {
    setOpaque(true);
    const double scale = platform::Screen::scale();
    m_viewScale = static_cast<int>(scale);
    platform::consolef("initWithFrame m_viewScale:%d", m_viewScale);

    std::lock_guard lock(lock_);
    m_context = createContext();
    if (!m_context) {
        platform::console("initWithFrame failed~");
        endProcess(1);
        return;
    }
    Current current(m_context);
    if (!current) {
        platform::console("Failed to set current OpenGL context");
        eglDestroyContext(display(), m_context);
        m_context = nullptr;
        endProcess(1);
        return;
    }
    // The layer's pixel size: the frame at the screen's scale, fixed from now on.
    m_backingWidth = static_cast<int>(std::lround(frame.size.width * scale));
    m_backingHeight = static_cast<int>(std::lround(frame.size.height * scale));
    createFramebuffers();
    loadShaders();
    createTexture();
    // Exact-size planes: rows of odd widths are not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer);
    present();
}

PlayerGLView::~PlayerGLView() {
    std::lock_guard lock(lock_);
    if (m_context) {
        tearDownGL();
        eglDestroyContext(display(), m_context);
        m_context = nullptr;
    }
    platform::console("dealloc\n");
}

void PlayerGLView::tearDownGL() {
    Current current(m_context);
    if (!current) return;
    destroryTexture();
    destroyFramebuffer();
    if (m_program) {
        glDeleteProgram(m_program);
        m_program = 0;
    }
}

bool PlayerGLView::createFramebuffers() {
    glGenFramebuffers(1, &m_viewFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
    glGenRenderbuffers(1, &m_viewRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, m_backingWidth, m_backingHeight);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &m_backingWidth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &m_backingHeight);
    platform::consolef("Backing width: %d, height: %d", m_backingWidth, m_backingHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              m_viewRenderbuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        platform::console("Failure with framebuffer generation");
        return false;
    }
    return true;
}

void PlayerGLView::destroyFramebuffer() {
    if (m_viewFramebuffer) {
        glDeleteFramebuffers(1, &m_viewFramebuffer);
        m_viewFramebuffer = 0;
    }
    if (m_viewRenderbuffer) {
        glDeleteRenderbuffers(1, &m_viewRenderbuffer);
        m_viewRenderbuffer = 0;
    }
}

void PlayerGLView::createTexture() {
    glGenTextures(3, m_videoFrameTexture);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

void PlayerGLView::destroryTexture() {
    if (m_videoFrameTexture[0]) glDeleteTextures(3, m_videoFrameTexture);
    for (auto& t : m_videoFrameTexture) t = 0;
}

bool PlayerGLView::loadShaders() {
    m_program = glCreateProgram();
    GLuint vertShader = 0, fragShader = 0;
    if (!compileShader(&vertShader, GL_VERTEX_SHADER, "Vertext.glsl")) {
        platform::console("Failed to compile vertex shader");
        return false;
    }
    if (!compileShader(&fragShader, GL_FRAGMENT_SHADER, "Fragment.glsl")) {
        platform::console("Failed to compile fragment shader");
        glDeleteShader(vertShader);
        return false;
    }
    glAttachShader(m_program, vertShader);
    glAttachShader(m_program, fragShader);
    glBindAttribLocation(m_program, ATTRIB_VERTEX, "position");
    glBindAttribLocation(m_program, ATTRIB_TEXTURE, "texCoord");
    if (!linkProgram(m_program)) {
        platform::consolef("Failed to link program: %d", static_cast<int>(m_program));
        glDeleteShader(vertShader);
        glDeleteShader(fragShader);
        glDeleteProgram(m_program);
        m_program = 0;
        return false;
    }
    glUseProgram(m_program);
    m_uniforms[0] = glGetUniformLocation(m_program, "SamplerY");
    m_uniforms[1] = glGetUniformLocation(m_program, "SamplerU");
    m_uniforms[2] = glGetUniformLocation(m_program, "SamplerV");
    for (int i = 0; i < 3; ++i) glUniform1i(m_uniforms[i], i);
    pointAttributes();
    glDeleteShader(vertShader);
    glDeleteShader(fragShader);
    return true;
}

bool PlayerGLView::compileShader(unsigned* shader, unsigned type, const std::string& file) {
    const auto replaced = faults().shaderSources;
    const auto it = replaced.find(file);
    const auto source = it != replaced.end() ? it->second : platform::Resources::readFile(file);
    if (!source) {
        platform::console("Failed to load vertex shader");
        return false;
    }
    *shader = glCreateShader(type);
    const GLchar* text = source->c_str();
    const GLint length = static_cast<GLint>(source->size());
    glShaderSource(*shader, 1, &text, &length);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        glDeleteShader(*shader);
        *shader = 0;
        return false;
    }
    return true;
}

bool PlayerGLView::linkProgram(unsigned program) {
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status != 0;
}

void PlayerGLView::pointAttributes() {
    glVertexAttribPointer(ATTRIB_VERTEX, 2, GL_FLOAT, GL_FALSE, 0, kSquareVertices);
    glEnableVertexAttribArray(ATTRIB_VERTEX);
    glVertexAttribPointer(ATTRIB_TEXTURE, 2, GL_FLOAT, GL_FALSE, 0, kCoordVertices);
    glEnableVertexAttribArray(ATTRIB_TEXTURE);
}

bool PlayerGLView::hasContext() const {
    std::lock_guard lock(lock_);
    return m_context != nullptr;
}

int PlayerGLView::textureWidth() const {
    std::lock_guard lock(lock_);
    return m_texturWidth;
}

int PlayerGLView::textureHeight() const {
    std::lock_guard lock(lock_);
    return m_texturHeight;
}

int PlayerGLView::videoSizeChanges() const {
    std::lock_guard lock(lock_);
    return sizeChanges_;
}

platform::ImagePtr PlayerGLView::presentedPicture() const {
    std::lock_guard lock(lock_);
    return presented_;
}

uint64_t PlayerGLView::presentCount() const {
    std::lock_guard lock(lock_);
    return presents_;
}

bool PlayerGLView::drawView() {
    if (!hasContext()) {
        stopped_ = true;  // nothing will ever be drawn: the caller pauses
        return false;
    }
    Quillon_MediaFrame frame{};
    const int rc = Quillon_PopMediaFrame(200, &frame);
    stopped_ = rc == -3 || rc == -1;
    if (rc != 0) return false;
    const bool drawn = drawFrame(frame);
    Quillon_ReleaseMediaFrame(&frame);
    return drawn;
}

bool PlayerGLView::drawFrame(const Quillon_MediaFrame& frame) {
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide || !frame.plane[0])
        return false;
    const auto planes = Planes::of(unsigned(w), unsigned(h));
    // The three planes must lie inside the block the engine handed over.
    if (frame.stride[0] < 0 || size_t(frame.stride[0]) < planes.total()) return false;
    const uint8_t* base = frame.plane[0];
    {
        std::lock_guard lock(lock_);
        if (!m_context) return false;
        if (m_texturWidth == 0 || m_texturHeight == 0) {
            m_texturWidth = w;
            m_texturHeight = h;
        }
        Current current(m_context);
        if (!current) {
            platform::console("Failed to set current OpenGL context");
            return false;
        }
        if (w != m_texturWidth || h != m_texturHeight) specifyTextures(unsigned(w), unsigned(h));

        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
        glViewport(0, 0, m_backingWidth, m_backingHeight);
        // The active unit is still 2 from creation; units 0 and 1 keep textures 0 and 1, so
        // binding texture 2 last leaves each sampler on its own plane.
        glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, base);
        glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w / 2, h / 2, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, base + planes.uOffset());
        glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[2]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w / 2, h / 2, 0, GL_LUMINANCE,
                     GL_UNSIGNED_BYTE, base + planes.vOffset());
        pointAttributes();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer);
        present();
    }
    width_ = w;
    height_ = h;
    ++frames_;
    platform::pictureChangedOffMainLoop();
    return true;
}

void PlayerGLView::setVideoSize(unsigned width, unsigned height) {
    if (width > kMaxPictureSide || height > kMaxPictureSide) return;
    std::lock_guard lock(lock_);
    Current current(m_context);
    if (!current) return;
    specifyTextures(width, height);
}

void PlayerGLView::specifyTextures(unsigned width, unsigned height) {
    ++sizeChanges_;
    m_texturWidth = static_cast<int>(width);
    m_texturHeight = static_cast<int>(height);
    const auto planes = Planes::of(width, height);
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(planes.total(), 0);
    } catch (const std::bad_alloc&) {
        // Textures without initial data.
    }
    const auto at = [&](size_t offset) { return zeros.empty() ? nullptr : zeros.data() + offset; };
    const GLsizei w = GLsizei(width), h = GLsizei(height);
    glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, at(0));
    glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w / 2, h / 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 at(planes.uOffset()));
    glBindTexture(GL_TEXTURE_2D, m_videoFrameTexture[2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w / 2, h / 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 at(planes.vOffset()));
}

void PlayerGLView::clearFrame() {
    if (!window()) return;
    std::lock_guard lock(lock_);
    Current current(m_context);
    if (!current) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindRenderbuffer(GL_RENDERBUFFER, m_viewRenderbuffer);
    present();
    platform::pictureChangedOffMainLoop();
}

// Reads the renderbuffer back as the view's picture. GL hands rows bottom first; the
// picture wants the top row first. Every picture drawn is presented, so the drawable-sized
// buffer comes from the picture cache's spares: the buffer of the picture before last, let
// go meanwhile, is used again, where a fresh one would be mapped and faulted in page by page.
void PlayerGLView::present() {
    ++presents_;
    const int w = m_backingWidth, h = m_backingHeight;
    if (w <= 0 || h <= 0) {
        presented_.reset();
        return;
    }
    const size_t row = size_t(w) * 4;
    auto pixels = platform::PictureCache::shared().pixelBuffer(row * size_t(h));
    uint8_t* data = pixels->data();
    glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = data + size_t(top) * row;
        std::swap_ranges(a, a + row, data + size_t(bottom) * row);
    }
    presented_ = std::make_shared<platform::Image>(
        w, h, static_cast<double>(m_viewScale > 0 ? m_viewScale : 1), std::move(pixels));
}

void PlayerGLView::drawRect(const platform::Rect&) {
    auto picture = presentedPicture();
    auto* context = platform::currentGraphicsContext();
    if (!picture || !context) return;
    context->drawImage(*picture, {{0, 0}, bounds().size});
}

std::string PlayerGLView::describe() const {
    return View::describe() + " drawable " + std::to_string(m_backingWidth) + "x" +
           std::to_string(m_backingHeight);
}
