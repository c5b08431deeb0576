#pragma once

// The base of every step of the add-camera flow: a title bar of its own that slides in from
// the side the user comes from, a main button placed for the screen size, an underlined
// hint, no navigation bar while the step shows, and a help sheet over the whole screen.

#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/window.h"

class OVUserGuideView;

class OVUserGuideViewDelegate {
  public:
    virtual ~OVUserGuideViewDelegate() = default;
    // Before the sheet goes away.
    virtual void userGuideViewWillDismiss(OVUserGuideView& guide) {}
};

// The help sheet: a dark backdrop with a title and a text in a window of its own; a tap
// anywhere closes it. The sheet is in no view: it drives its window.
class OVUserGuideView : public platform::View {
  public:
    static std::shared_ptr<OVUserGuideView> showUserGuideView(const platform::Rect& frame,
                                                              const std::string& title,
                                                              const std::string& content);
    explicit OVUserGuideView(const platform::Rect& frame);
    ~OVUserGuideView() override;

    void showUserGuideView(bool show);
    void dismissUserGuideView(bool animated);
    void hideWindow() { dismissUserGuideView(true); }

    void setDelegate(std::weak_ptr<OVUserGuideViewDelegate> d) { delegate_ = std::move(d); }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& content() const { return content_; }
    void setContent(std::string c) { content_ = std::move(c); }
    const std::shared_ptr<platform::Window>& guideWindow() const { return guideWindow_; }

  private:
    void dropWindow();

    std::weak_ptr<OVUserGuideViewDelegate> delegate_;
    std::string title_, content_;
    std::shared_ptr<platform::Window> guideWindow_;
};

// Keeps the sheet on screen alive.
class OVUserGuideViewHolder {
  public:
    static OVUserGuideViewHolder& shareInstance();
    const std::shared_ptr<OVUserGuideView>& guideView() const { return guideView_; }
    void setGuideView(std::shared_ptr<OVUserGuideView> v) { guideView_ = std::move(v); }

  private:
    std::shared_ptr<OVUserGuideView> guideView_;
};

class OVBaseAddCameraViewController : public OVBaseViewController, public OVUserGuideViewDelegate {
  public:
    // What a step's layout file supplies; any of them may be absent.
    struct StepOutlets {
        std::shared_ptr<platform::LayoutConstraint> backConstraint, titleViewConstraint;
        std::shared_ptr<platform::View> titleView;
        std::shared_ptr<platform::Button> nextButton;
        std::shared_ptr<platform::Label> tipLabel;
        std::shared_ptr<platform::LayoutConstraint> leftLayoutNextButton, rightLayoutNextButton,
            upLayoutNextButton, bottomLayoutNextButton, nextButtonHeightLayout;
    };

    explicit OVBaseAddCameraViewController(std::string nibName = {});
    ~OVBaseAddCameraViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void showUserGuide(const std::string& title, const std::string& content);
    void dismissGuide(bool animated);
    void userGuideViewWillDismiss(OVUserGuideView& guide) override;

    void setStepOutlets(StepOutlets o) { step_ = std::move(o); }
    const StepOutlets& stepOutlets() const { return step_; }
    int32_t animationTag() const { return animationTag_; }
    const std::shared_ptr<OVUserGuideView>& guideView() const { return guideView_; }

  protected:
    StepOutlets step_;

  private:
    int32_t animationTag_ = -1;
    std::shared_ptr<OVUserGuideView> guideView_;
};

// Screen-size questions every step asks.
namespace pairingscreen {
bool isWiderThan320();
bool isPixelMode(double width, double height);
}  // namespace pairingscreen
