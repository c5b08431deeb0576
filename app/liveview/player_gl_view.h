#pragma once

// The view live video shows in, drawn with OpenGL ES 2. Each drawView() takes the oldest
// decoded picture from the engine (waiting up to 200 ms), uploads its Y, U and V planes
// straight from the engine's buffer as three one-byte textures, draws them over the whole
// drawable with the shader pair from the resources ("Vertext.glsl", "Fragment.glsl"),
// which turns YUV into RGB, presents the result and gives the picture back.
//
// There is no window system here: the context lives on EGL's surfaceless platform, the
// drawable is an RGB565 renderbuffer behind a framebuffer object, sized in pixels when the
// view is made (a later frame change scales the presented picture, it does not rebuild the
// renderbuffer), and presenting reads the renderbuffer back into the view's picture, which
// the renderer shows in the view's bounds.
//
// The context is current on one thread at a time: every step makes it current on the
// calling thread, under the view's lock, and releases it afterwards.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

struct Quillon_MediaFrame;

class PlayerGLView : public platform::View {
  public:
    // Creation ends the process with status 1 when there is no OpenGL ES 2 context or it
    // cannot be made current. Tests take that exit here and make either step fail.
    struct Faults {
        std::function<void(int status)> exitProcess;  // null: the process ends
        bool failContext = false;
        bool failMakeCurrent = false;
        // Shader sources that stand in for the bundle's file of that name (nullopt: the
        // file cannot be read); other names are read from the resources.
        std::map<std::string, std::optional<std::string>> shaderSources;
    };
    static void setFaultsForTesting(Faults faults);

    explicit PlayerGLView(const platform::Rect& frame);
    ~PlayerGLView() override;

    // One pull; true when a picture came and was drawn. False at once while the engine's
    // video pipeline is stopped or the view has no context, so the caller must pause
    // before pulling again.
    bool drawView();
    // Draws one picture handed over directly (the engine's record layout); false, drawing
    // nothing, for a picture whose planes do not fit its size, or without a context.
    bool drawFrame(const Quillon_MediaFrame& frame);
    // Respecifies the three textures for a new picture size, filled with zeros (sizes
    // beyond what a picture may have are ignored).
    void setVideoSize(unsigned width, unsigned height);
    // Clears the drawable to black and presents it, when the view is in a window.
    void clearFrame();

    // What drawView() answered last: true when there is nothing to wait on.
    bool pipelineStopped() const { return stopped_.load(); }
    uint64_t framesDrawn() const { return frames_.load(); }
    int lastWidth() const { return width_.load(); }
    int lastHeight() const { return height_.load(); }

    bool hasContext() const;
    int backingWidth() const { return m_backingWidth; }
    int backingHeight() const { return m_backingHeight; }
    int viewScale() const { return m_viewScale; }
    int textureWidth() const;
    int textureHeight() const;
    // How often setVideoSize() ran, from a new picture size or a direct call.
    int videoSizeChanges() const;
    // The last presented drawable; black after creation, null for an empty drawable.
    platform::ImagePtr presentedPicture() const;
    // How often the drawable was presented.
    uint64_t presentCount() const;

    void drawRect(const platform::Rect& rect) override;
    // The drawing loop presents pictures on its own thread.
    bool changesOffMainLoop() const override { return true; }
    std::string describe() const override;

  private:
    class Current;

    // All of these run under lock_ with the context current.
    bool createFramebuffers();
    void destroyFramebuffer();
    void createTexture();
    void destroryTexture();
    bool loadShaders();
    bool compileShader(unsigned* shader, unsigned type, const std::string& file);
    bool linkProgram(unsigned program);
    void tearDownGL();
    void specifyTextures(unsigned width, unsigned height);
    void pointAttributes();
    void present();

    int m_backingWidth = 0;
    int m_backingHeight = 0;
    int m_viewScale = 1;

    mutable std::mutex lock_;  // the context, textures, drawable and presented picture
    int m_texturWidth = 0;
    int m_texturHeight = 0;
    void* m_context = nullptr;  // EGLContext
    unsigned m_viewRenderbuffer = 0;
    unsigned m_viewFramebuffer = 0;
    unsigned m_videoFrameTexture[3] = {0, 0, 0};
    int m_uniforms[3] = {-1, -1, -1};
    unsigned m_program = 0;
    int sizeChanges_ = 0;
    platform::ImagePtr presented_;
    uint64_t presents_ = 0;

    std::atomic<uint64_t> frames_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<bool> stopped_{false};
};
