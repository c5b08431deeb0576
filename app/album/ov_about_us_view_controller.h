#pragma once

// The about page: the logo, the product name, the installed version, a copyright line and
// three agreement buttons, each opening its document as a web page titled "用户协议".

#include <memory>
#include <string>

#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"

class OVAboutUsViewController : public OVBaseViewController {
  public:
    static std::shared_ptr<OVAboutUsViewController> initWithNibName(
        const std::string& nibName = "OVAboutUsViewController");
    explicit OVAboutUsViewController(std::string nibName);

    void viewDidLoad() override;
    // Opens the agreement of the button's tag.
    void readAgree(platform::View& sender);

    struct Outlets {
        std::shared_ptr<platform::ImageView> imageLogo;
        std::shared_ptr<platform::Label> labTitle, labVersion, labCopyright;
        std::shared_ptr<platform::Button> btn_1, btn_2, btn_3;
        std::shared_ptr<platform::LayoutConstraint> constraintTopSpace;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

  private:
    Outlets o_;
};
