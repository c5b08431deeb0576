#pragma once

// The home-protection tab: a title, a description, a line about when the service comes
// and one button that opens the forum page about it. Made from its layout file
// "OVSafeViewController"; the largest and the smallest phones get their own sizes.

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/text_input.h"

class OVSafeViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVSafeViewController> initWithNibName(
        const std::string& nibName = "OVSafeViewController");
    explicit OVSafeViewController(std::string nibName);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::StatusBarStyle::Default;
    }
    // Opens the forum page without the tab bar.
    void progressBtnClick();

    struct Outlets {
        std::shared_ptr<platform::Button> clickBtn;
        std::shared_ptr<platform::Label> safeTitleLab, timeLab;
        std::shared_ptr<platform::TextView> desLab;
        std::shared_ptr<platform::LayoutConstraint> textWidthConstraint, topTitleConstraint,
            bottomBtnConstraint;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

  private:
    void hideBars();

    Outlets o_;
};
