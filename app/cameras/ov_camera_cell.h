#pragma once

// One row of the my-cameras list: the camera's cover across the row, its name outlined over
// the cover, an icon for its connection and firmware condition, and a bar of buttons (share,
// publish, settings; a camera shared with the user gets a drop button and a "shared with me"
// note instead). The cover comes from the record, else from the cover file kept on the
// phone, else from the service, whose bytes then become the cover file. Button presses go
// to the list through a callback; the cell decides nothing else.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_drawn_widgets.h"
#include "app/foundation/ov_input_widgets.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;

class OVCameraCell : public platform::TableViewCell {
  public:
    using ButtonCallback = std::function<void(ButtonInCell& pressed)>;

    static constexpr const char* kReuseIdentifier = "CameraCell";
    // Button types the list tells apart.
    enum : int64_t { kSettings = 0, kShare = 1, kPublish = 2, kDropShared = 3 };

    OVCameraCell();
    // The cell as its layout file gives it, wired.
    static std::shared_ptr<OVCameraCell> make();
    void awakeFromNib();

    // Fills every view for `device` (none: a row the list no longer has).
    void setCellWithdDeviceInfo(std::shared_ptr<OVDeviceInfo> device, ButtonCallback callback);
    // The list could not ask the service: the next fills show the camera as they do without
    // a network.
    void setServiceUnanswered(bool unanswered) { serviceUnanswered_ = unanswered; }
    void btnPressed(ButtonInCell& button);

    // The condition icon's picture name for a camera state and firmware status.
    static std::string conditionPictureName(int32_t state, int32_t firmwareStatus, bool reachable);
    // Covers are kept at 301 x 169 points at the screen's scale, in pixels.
    static platform::Size coverPixelSize();

    platform::ImageView* cellImg() const { return cellImg_.get(); }
    platform::ImageView* smallImg() const { return smallImg_.get(); }
    OVStrokeLabel* cellLabel() const { return cellLabel_.get(); }
    platform::ImageView* cameraTypeImg() const { return cameraTypeImg_.get(); }
    ButtonInCell* shareBtn() const { return shareBtn_.get(); }
    ButtonInCell* showBtn() const { return showBtn_.get(); }
    ButtonInCell* settingBtn() const { return settingBtn_.get(); }
    platform::View* shareView() const { return shareView_.get(); }
    platform::ImageView* line_left() const { return line_left_.get(); }
    platform::ImageView* line_right() const { return line_right_.get(); }
    platform::Label* shareBy() const { return shareBy_.get(); }
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> d) { deviceInfo_ = std::move(d); }
    const ButtonCallback& btnPressedCallBack() const { return btnPressedCallBack_; }
    void setBtnPressedCallBack(ButtonCallback c) { btnPressedCallBack_ = std::move(c); }

    void layoutSubviews() override;

  private:
    // From the record, else the cover file (unless `fromFile` is no), else the service.
    void loadCover(bool fromFile = true);
    void coverArrived(const std::shared_ptr<OVDeviceInfo>& device, platform::ImagePtr picture);

    std::shared_ptr<platform::ImageView> cellImg_, smallImg_, cameraTypeImg_, line_left_,
        line_right_;
    std::shared_ptr<OVStrokeLabel> cellLabel_;
    std::shared_ptr<ButtonInCell> shareBtn_, showBtn_, settingBtn_;
    std::shared_ptr<platform::View> shareView_;
    std::shared_ptr<platform::Label> shareBy_;
    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    ButtonCallback btnPressedCallBack_;
    bool serviceUnanswered_ = false;
};

// A small row with a warning and a settings button; no screen places it yet.
class OVMainDropdownCell : public platform::TableViewCell {
  public:
    using PathCallback = std::function<void(platform::IndexPath)>;

    OVMainDropdownCell();
    static std::shared_ptr<OVMainDropdownCell> make();
    void awakeFromNib();
    void setCellIsSettingBtnEnable(bool enabled, platform::IndexPath path, PathCallback warning,
                                   PathCallback setting);
    void warningBtnAction();
    void settingBtnAction();

    ButtonInCell* warningBtn() const { return warningBtn_.get(); }
    ButtonInCell* settingBtn() const { return settingBtn_.get(); }

    void layoutSubviews() override;

  private:
    std::shared_ptr<ButtonInCell> warningBtn_, settingBtn_;
    PathCallback warningBtnCallBack_, settingBtnCallBack_;
};
