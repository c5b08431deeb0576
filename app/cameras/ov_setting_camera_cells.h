#pragma once

// The pieces the camera settings screens are built from: the settings row cell with its
// five looks (spacer, text with arrow, switch, picture button, volume slider), the
// picture-orientation chooser that covers the window, and the outlet-only cells and header
// of the rename and details screens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

class OVDeviceInfo;
class OVSetingCameraCell;

// What a settings cell reports. A screen overrides what it wants to hear.
class setingCellDelegate {
  public:
    virtual ~setingCellDelegate() = default;
    virtual void settingCellSwitchStateChanged(OVSetingCameraCell& cell, bool on) {}
    virtual void settingCellSoudValueChanged(OVSetingCameraCell& cell, int32_t volume) {}
};

class OVSetingCameraCell : public platform::TableViewCell {
  public:
    // Row kinds: 0 spacer, 1 and 2 text with arrow, 3 switch, 4 picture button, 5 volume
    // slider, 6 text without arrow; any other value is a spacer.
    static std::shared_ptr<OVSetingCameraCell> cellFromXibWithDeviceInfo(
        std::shared_ptr<OVDeviceInfo> deviceInfo, std::weak_ptr<setingCellDelegate> delegate,
        int32_t cellType);

    // Title, icon picture name ("" for none), detail text and the row's value: a number
    // sets the switch (kinds 3 and 4) or the slider (kind 5); a text naming a ".png" is the
    // button's picture, any other text its title; no value hides the switch or the slider.
    void setCellTitle(const std::string& title, const std::string& iconName,
                      const std::optional<std::string>& content, const platform::Value& value);
    void setSwitchOn(bool on);
    void switchButtonPressed();
    void slideChangeValue(platform::Slider& slider);

    int32_t type() const { return type_; }
    std::shared_ptr<setingCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<setingCellDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    platform::Label* lblTitle() const { return lblTitle_.get(); }
    platform::Label* lblContent() const { return lblContent_.get(); }
    platform::ImageView* iconImageView() const { return iconImageView_.get(); }
    platform::ImageView* arrowImg() const { return arrowImg_.get(); }
    platform::Button* switchButton() const { return switchButton_.get(); }
    platform::Slider* mySlider() const { return mySlider_.get(); }
    bool switchOn() const { return switchOn_; }
    float volumeOldValue() const { return volumeOldValue_; }
    float volumeNewValue() const { return volumeNewValue_; }

    // The slider events of every settings cell are counted in pairs by one counter.
    static int32_t sliderEventCount();
    static void resetSliderEventCountForTesting();

    // The layout file's parts; `look` is the index of the top-level object.
    OVSetingCameraCell(int look);
    int look() const { return look_; }
    void layoutSubviews() override;

    // Wires the switch and the slider to this cell (the layout file's connections).
    void connect();

  private:
    int look_;
    int32_t type_ = 0;
    std::weak_ptr<setingCellDelegate> delegate_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    std::shared_ptr<platform::Label> lblTitle_, lblContent_;
    std::shared_ptr<platform::ImageView> iconImageView_, arrowImg_;
    std::shared_ptr<platform::Button> switchButton_;
    std::shared_ptr<platform::Slider> mySlider_;
    bool switchOn_ = false;
    float volumeOldValue_ = 0, volumeNewValue_ = 0;
};

// The picture-orientation chooser: a window-covering overlay with a normal and an
// upside-down choice and a close button.
class OVGuidView : public platform::View {
  public:
    static constexpr int kTag = 1002;
    using ButtonBlock = std::function<void(int index)>;

    // Replaces a chooser already on the application's window.
    static std::shared_ptr<OVGuidView> showGuidViewWithUpside(bool upside, ButtonBlock block);

    void setUpside(bool upside);
    bool upside() const { return upside_; }
    void menuButtonPressed(platform::Button& button);
    void closeButtonPressed();
    const std::vector<std::shared_ptr<platform::Button>>& buttonArray() const {
        return buttonArray_;
    }
    platform::Button* closeButton() const { return closeButton_.get(); }

    OVGuidView();
    // Makes the choice buttons' backgrounds stretch around their corners.
    void awakeFromNib();

  private:
    friend void registerSettingCameraInterfaces();
    std::vector<std::shared_ptr<platform::Button>> buttonArray_;
    std::shared_ptr<platform::Button> closeButton_;
    bool upside_ = false;
    ButtonBlock block_;
};

// The rename screen's row: outlets only.
class OVSetingCameraNameCell : public platform::TableViewCell {
  public:
    OVSetingCameraNameCell();
    platform::Label* titleLbl() const { return titleLbl_.get(); }
    platform::TextField* detaileText() const { return detaileText_.get(); }
    platform::ImageView* arrowImageView() const { return arrowImageView_.get(); }
    void layoutSubviews() override;

  private:
    std::shared_ptr<platform::Label> titleLbl_;
    std::shared_ptr<platform::TextField> detaileText_;
    std::shared_ptr<platform::ImageView> arrowImageView_;
};

// A header with a back and an edit button; no screen makes one.
class OVSetingHeaderView : public platform::View {
  public:
    OVSetingHeaderView();
    // Below system version 7 there is no status bar under the header, so the back
    // button moves up by 20 points.
    void awakeFromNib();
    platform::Button* leftBtn() const { return leftBtn_.get(); }
    platform::Button* editBtn() const { return editBtn_.get(); }
    platform::Label* titleLbl() const { return titleLbl_.get(); }
    platform::LayoutConstraint* backConstraint() const { return backConstraint_.get(); }

  private:
    friend void registerSettingCameraInterfaces();
    std::shared_ptr<platform::Button> leftBtn_, editBtn_;
    std::shared_ptr<platform::Label> titleLbl_;
    std::shared_ptr<platform::LayoutConstraint> backConstraint_;
};

// The details screen's row: outlets only.
class OVSetingCameraDetailCell : public platform::TableViewCell {
  public:
    OVSetingCameraDetailCell();
    platform::Label* titleLab() const { return titleLab_.get(); }
    platform::Label* contentLab() const { return contentLab_.get(); }
    platform::View* lineViwe() const { return lineViwe_.get(); }
    void layoutSubviews() override;

  private:
    std::shared_ptr<platform::Label> titleLab_, contentLab_;
    std::shared_ptr<platform::View> lineViwe_;
};

// Registers the layout files "OVSetingCameraCell", "OVGuidView", "OVSetingCameraNameCell",
// "OVSetingHeaderView" and "OVSetingCameraDetailCell" (once).
void registerSettingCameraInterfaces();
