#pragma once

// One row of the discover lists: a public camera's cover, public name, owner (nickname and
// avatar), public place and viewer count. The cover is kept scaled in the camera record
// and in a file per camera in the picture cache, so a row scrolled back needs neither disk
// nor network. `OVHotCell` is the layout for short screens, `OVHotPlusCell` for screens
// at least 667 pt tall; they behave the same.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/table_view.h"
#include "app/foundation/ov_input_widgets.h"

class OVDeviceInfo;

class OVHotCell : public platform::TableViewCell {
  public:
    // Loads an avatar address into a view (the placeholder is already shown); the shared
    // picture downloader unless another is set.
    using AvatarLoader = std::function<void(const std::shared_ptr<platform::ImageView>& view,
                                            const std::string& url)>;

    static constexpr const char* kReuseIdentifier = "hotCell";
    static constexpr double kExtraHeight = 110;

    explicit OVHotCell(std::string reuseIdentifier = kReuseIdentifier,
                       double extraHeight = kExtraHeight);
    static std::shared_ptr<OVHotCell> make();
    // The round avatar.
    void awakeFromNib();

    void setDeviceInfo(std::shared_ptr<OVDeviceInfo> device);
    const std::shared_ptr<OVDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    bool isNoDefault() const { return isNoDefault_; }
    double cellHeight() const { return cellHeight_; }
    void setCellHeight(double h) { cellHeight_ = h; }
    void setManageClick(std::function<void()> f) { manageClick_ = std::move(f); }
    void mangeBtnClick();

    platform::ImageView* userIcon() const { return userIcon_.get(); }
    platform::Label* cameraLab() const { return cameraLab_.get(); }
    platform::Label* shareTimeLab() const { return shareTimeLab_.get(); }
    platform::Label* watchCountLab() const { return watchCountLab_.get(); }
    platform::ImageView* cameraImage() const { return cameraImage_.get(); }
    platform::Label* adressNameLab() const { return adressNameLab_.get(); }
    platform::ImageView* cellbackImage() const { return cellbackImage_.get(); }
    platform::View* bottomView() const { return bottomView_.get(); }
    platform::Button* manageButton() const { return manageButton_.get(); }

    // "%lld人" grouped with commas from the right (three at most); none reads 0.
    static std::string viewerCountText(std::optional<int64_t> count);
    // The public place, or "来自火星" without one.
    static std::string locationText(const std::optional<std::string>& place);
    // "pub<sn>.bmp" in the picture cache (the serial number made safe as a file name); none
    // without a serial number or a cache folder.
    static std::optional<std::filesystem::path> coverCachePath(
        const std::optional<std::string>& sn);
    // The size covers are kept at, in pixels: 301 x 169 points at the screen's scale.
    static platform::Size coverPixelSize();

    // Set only by tests; the app keeps the shared picture downloader.
    static void setAvatarLoader(AvatarLoader loader);

    void layoutSubviews() override;

  private:
    void coverArrived(const std::shared_ptr<OVDeviceInfo>& device, platform::ImagePtr picture);

    std::shared_ptr<OVDeviceInfo> deviceInfo_;
    bool isNoDefault_ = false;
    double cellHeight_ = 0;
    double extraHeight_;
    std::function<void()> manageClick_;
    std::shared_ptr<platform::ImageView> userIcon_, cameraImage_, cellbackImage_;
    std::shared_ptr<platform::Label> cameraLab_, shareTimeLab_, watchCountLab_, adressNameLab_;
    std::shared_ptr<platform::View> bottomView_;
    std::shared_ptr<platform::Button> manageButton_;
};

class OVHotPlusCell : public OVHotCell {
  public:
    static constexpr const char* kReuseIdentifier = "hotPlusCell";
    static constexpr double kExtraHeight = 119;

    OVHotPlusCell() : OVHotCell(kReuseIdentifier, kExtraHeight) {}
    static std::shared_ptr<OVHotPlusCell> make();
};

// A row with a collect and an uncollect button, one of them shown; the public listing's
// collection set has no screen yet, so nothing builds it.
class OVPubDropdownCell : public platform::TableViewCell {
  public:
    using ButtonCallback = std::function<void(ButtonInCell& pressed)>;

    OVPubDropdownCell();
    static std::shared_ptr<OVPubDropdownCell> make();
    void awakeFromNib();

    ButtonInCell* collect_btn() const { return collect_btn_.get(); }
    ButtonInCell* removeCollect_btn() const { return removeCollect_btn_.get(); }
    // Shows the collect button when `isCollectBtn`, else the uncollect one; both carry the row.
    void setCellWithIndexPathOfCell(platform::IndexPath path, bool isCollectBtn,
                                    ButtonCallback callback);
    void collectBtnPressed();
    void removeCollectBtnPressed();

    void layoutSubviews() override;

  private:
    std::shared_ptr<ButtonInCell> collect_btn_, removeCollect_btn_;
    ButtonCallback btnCallBack_;
};
