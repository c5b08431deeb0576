/*
 * Builds the rows of the camera list in code and fills them for one camera at a time. make()
 * creates a cell, lays it out and wires its buttons; each later fill replaces the callback, the
 * visible buttons, the texts, the cover and the condition icon. A cover may arrive late: reading,
 * decoding and scaling run on a background queue, the result comes back to the main queue, and it
 * is shown only if the row still holds the camera it was fetched for. The buttons share one
 * callback and are told apart by their type. The small dropdown row at the end has one callback
 * per button instead.
 */
#include "app/cameras/ov_camera_cell.h"

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_image.h"
#include "app/service/ov_master_server_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::ImagePtr;
using platform::Rect;

namespace {

constexpr const char* kSharedWithMe = "分享给我的摄像机";
constexpr double kBarHeight = 44;

std::shared_ptr<ButtonInCell> barButton() {
    auto button = std::make_shared<ButtonInCell>(platform::ButtonType::Custom);
    button->titleLabel()->setFont(platform::Font::system(13));
    button->setTitleColor(Color::rgb255(102, 102, 102));
    return button;
}

}  // namespace

// Only creates the views and their fixed looks. Frames come from layoutSubviews, and the button
// targets from awakeFromNib, because a weak reference to the cell can be taken only once a
// shared_ptr owns it.
OVCameraCell::OVCameraCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    cellImg_ = std::make_shared<platform::ImageView>();
    cellImg_->setClipsToBounds(true);
    cellImg_->setBackgroundColor(Color::white());
    smallImg_ = std::make_shared<platform::ImageView>();
    cellLabel_ = std::make_shared<OVStrokeLabel>();
    cellLabel_->setFont(platform::Font::system(18));
    cellLabel_->setTextColor(Color::white());
    cameraTypeImg_ = std::make_shared<platform::ImageView>();
    shareView_ = std::make_shared<platform::View>();
    shareView_->setBackgroundColor(Color::white());
    shareBtn_ = barButton();
    showBtn_ = barButton();
    settingBtn_ = barButton();
    line_left_ = std::make_shared<platform::ImageView>();
    line_left_->setBackgroundColor(Color::rgb255(223, 226, 231));
    line_right_ = std::make_shared<platform::ImageView>();
    line_right_->setBackgroundColor(Color::rgb255(223, 226, 231));
    shareBy_ = std::make_shared<platform::Label>();
    shareBy_->setFont(platform::Font::system(13));
    shareBy_->setTextColor(Color::rgb255(135, 135, 135));
    platform::View* content = contentView();
    // Later subviews are drawn over earlier ones, so the cover has to be added first for the
    // strip, the name and the condition icon to lie on top of it.
    content->addSubview(cellImg_);
    content->addSubview(smallImg_);
    content->addSubview(cellLabel_);
    content->addSubview(cameraTypeImg_);
    content->addSubview(shareView_);
    shareView_->addSubview(shareBtn_);
    shareView_->addSubview(line_left_);
    shareView_->addSubview(showBtn_);
    shareView_->addSubview(line_right_);
    shareView_->addSubview(settingBtn_);
    shareView_->addSubview(shareBy_);
    setBackgroundColor(Color::clear());
}

// The frame is set first because layoutSubviews takes its measures from the bounds. Wiring comes
// last and needs the cell to be owned already, so the cell has to be made through here or have
// awakeFromNib called on it later.
std::shared_ptr<OVCameraCell> OVCameraCell::make() {
    auto cell = std::make_shared<OVCameraCell>();
    cell->setFrame(Rect{0, 0, platform::Screen::bounds().size.width, 236});
    cell->layoutSubviews();
    cell->awakeFromNib();
    return cell;
}

void OVCameraCell::awakeFromNib() {
    // The cell owns its buttons, so a strong reference inside their targets would form a cycle and
    // keep the cell alive.
    std::weak_ptr<OVCameraCell> weak = weakAs<OVCameraCell>();
    for (auto* button : {shareBtn_.get(), showBtn_.get(), settingBtn_.get()}) {
        button->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control& c) {
            auto self = weak.lock();
            if (auto* pressed = dynamic_cast<ButtonInCell*>(&c); self && pressed) {
                self->btnPressed(*pressed);
            }
        });
    }
    // These two types stay the same for the cell's life. The third button gets its type with each
    // fill, since it either opens the settings or drops a shared camera.
    shareBtn_->setBtnType(kShare);
    showBtn_->setBtnType(kPublish);
    // The larger name font is used only when the screen mode is exactly 750 x 1334 or 1242 x 2208
    // pixels; other sizes keep the 18 points set in the constructor.
    const platform::Size mode = platform::Screen::currentModeSize();
    if ((mode.width == 750 && mode.height == 1334) || (mode.width == 1242 && mode.height == 2208)) {
        cellLabel_->setFont(platform::Font::system(22));
    }
}

// The cover keeps a 16:9 shape and the button bar hangs from its lower edge. In a row 320 points
// wide the cover is 304 x 171 at (8, 5), the bar runs from y 176 to 220, and each button is 304 /
// 3, about 101.3 points, wide.
void OVCameraCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().size.width;
    const double margin = 8;
    const double coverWidth = width - 2 * margin;
    const double coverHeight = coverWidth * 9 / 16;
    cellImg_->setFrame(Rect{margin, 5, coverWidth, coverHeight});
    smallImg_->setFrame(Rect{margin, 5 + coverHeight - 40, coverWidth, 40});
    cellLabel_->setFrame(Rect{margin + 10, 5 + coverHeight - 34, coverWidth - 70, 30});
    cameraTypeImg_->setFrame(Rect{margin + coverWidth - 50, 15, 40, 16});
    shareView_->setFrame(Rect{margin, 5 + coverHeight, coverWidth, kBarHeight});
    const double third = coverWidth / 3;
    shareBtn_->setFrame(Rect{0, 0, third, kBarHeight});
    line_left_->setFrame(Rect{third, 10, 1, kBarHeight - 20});
    showBtn_->setFrame(Rect{third, 0, third, kBarHeight});
    line_right_->setFrame(Rect{2 * third, 10, 1, kBarHeight - 20});
    settingBtn_->setFrame(Rect{2 * third, 0, third, kBarHeight});
    // The note covers the first two thirds of the bar, where the share and publish buttons sit,
    // less an indent of 10 points. The fill shows either the note or those buttons, so they do not
    // overlap on screen.
    shareBy_->setFrame(Rect{10, 0, 2 * third - 10, kBarHeight});
}

platform::Size OVCameraCell::coverPixelSize() {
    return OVImage::cameraCoverPixelSize();
}

// Reachability counts only in state 1, and the firmware status only in states 0 and 1. State 1
// with firmware status 2 gives "up-grade" when reachable but "off-line" when not, while state 0
// with status 2 gives "statusOffLineUpgrading.png" either way. A state not listed here is shown as
// "off-line".
std::string OVCameraCell::conditionPictureName(int32_t state, int32_t firmwareStatus,
                                               bool reachable) {
    switch (state) {
        case 0:
            if (firmwareStatus == 2) return "statusOffLineUpgrading.png";
            if (firmwareStatus == 1) return "statusNewVersion_OffLine.png";
            return "off-line";
        case 1:
            if (!reachable) return "off-line";
            if (firmwareStatus == 2) return "up-grade";
            if (firmwareStatus == 1) return "statusNewVersion.png";
            return "satus";
        case 3:
            return "statusWarning.png";
        case 4:
            return "statusSoundWarning.png";
        case 10:
            return "statusNewVersion.png";
        default:
            return "off-line";
    }
}

// Has to run on the main thread. A null device is allowed: the row then gets the buttons of a
// camera that is not shared, an empty name, the default cover and the "off-line" icon.
void OVCameraCell::setCellWithdDeviceInfo(std::shared_ptr<OVDeviceInfo> device,
                                          ButtonCallback callback) {
    OKAVO_ASSERT_MAIN_THREAD();
    btnPressedCallBack_ = std::move(callback);
    // A missing role counts as 0, which means not shared; any other value switches the bar to the
    // shared form.
    const bool shared = device && device->role().value_or(0) != 0;
    shareBtn_->setHidden(shared);
    showBtn_->setHidden(shared);
    // Only the left line is hidden. The right one still separates the note from the drop button.
    line_left_->setHidden(shared);
    shareBy_->setHidden(!shared);
    // Both branches set the type and the image, because a reused cell may still carry those of the
    // camera it showed before.
    if (shared) {
        shareBy_->setText(kSharedWithMe);
        settingBtn_->setBtnType(kDropShared);
        settingBtn_->setImage(platform::Image::named("close"));
    } else {
        settingBtn_->setBtnType(kSettings);
        settingBtn_->setImage(platform::Image::named("setting"));
    }
    const bool common = device && device->common();
    showBtn_->setTitle(common ? "已开放给大家" : "开放给大家看");
    showBtn_->setImage(platform::Image::named(common ? "earth_blue" : "earth"));
    shareBtn_->setImage(platform::Image::named("heart"));

    // An empty title is treated like a missing one: the name falls back to sn(), and to an empty
    // text when that is missing too.
    const auto title = device ? device->title() : std::nullopt;
    cellLabel_->setText(title && !title->empty() ? *title
                                                 : (device ? device->sn().value_or("") : ""));
    // The record is moved only after its last use above, and before loadCover, which reads
    // deviceInfo_. From here on, late covers for the previous camera no longer match and are not
    // shown.
    deviceInfo_ = std::move(device);
    loadCover();

    int32_t state = 0, firmwareStatus = 0;
    if (deviceInfo_) {
        state = deviceInfo_->state();
        if (auto firmware = deviceInfo_->firmware()) firmwareStatus = firmware->status();
    }
    // An unanswered service counts as no network, so a camera in state 1 gets the "off-line" icon
    // even while the network itself can be reached.
    cameraTypeImg_->setImage(platform::Image::named(conditionPictureName(
        state, firmwareStatus, !serviceUnanswered_ && OVMasterServerManager::reachable())));
}

// A cover in the record is shown at once and ends the search. The file and the service answer
// later, holding the cell only weakly, so a cell freed by then is simply skipped.
void OVCameraCell::loadCover(bool fromFile) {
    // This is a reference to the member, but the lambdas below copy the pointer. They therefore
    // keep the camera that was asked for, even after the row is filled for another one.
    const auto& device = deviceInfo_;
    if (device) {
        if (auto thumbnail = device->thumbnail()) {
            cellImg_->setImage(thumbnail);
            return;
        }
    }
    std::weak_ptr<OVCameraCell> weakCell = weakAs<OVCameraCell>();
    if (device && fromFile && OVMyDeviceManager::isExistCacheImageOfDeviceInfo(device)) {
        // The cover keeps what it showed until the file is read.
        platform::dispatchGlobal([weakCell, device] {
            ImagePtr cover = OVImage::scaledCameraCover(
                OVMyDeviceManager::getLocalEventImageWithDeviceInfo(device));
            if (cover) device->setThumbnail(cover);
            platform::dispatchMain([weakCell, device, cover] {
                auto cell = weakCell.lock();
                // The row may have been filled for another camera while the file was being read;
                // its cover must not be replaced by this one.
                if (!cell || cell->deviceInfo_ != device) return;
                if (cover) {
                    cell->cellImg_->setImage(cover);
                } else if (!device->thumbnail()) {
                    // A cover file that is no picture must not stop the download for good.
                    cell->cellImg_->setImage(platform::Image::named("ico_cellDefault.jpg"));
                    // Passing false skips the file check. With true the same unreadable file would
                    // be found again and the two steps would repeat without end.
                    cell->loadCover(false);
                }
            });
        });
        return;
    }
    // Set before the early returns, so a row without a camera or without a cover address does not
    // go on showing the cover of the camera before it.
    cellImg_->setImage(platform::Image::named("ico_cellDefault.jpg"));
    if (!device) return;
    const auto url = device->thumbURL();
    if (!url || url->empty()) return;
    // An earlier request for the same address is cancelled first, so that repeated fills do not
    // leave several downloads of one cover running.
    OVMyDeviceManager::sharedMyDeviceManager().cancelDeviceThumbRequestWithRequestURL(*url);
    OVMasterServerManager::sharedMaster().thumbWithDeviceInfo(
        device,
        [weakCell](const std::vector<uint8_t>& bytes, const std::shared_ptr<OVDeviceInfo>& asked) {
            if (bytes.empty() || !asked) return;
            // The bytes arrive by reference and may be gone once this callback returns, so the
            // background task gets its own shared copy.
            auto data = std::make_shared<const std::vector<uint8_t>>(bytes);
            platform::dispatchGlobal([weakCell, data, asked] {
                ImagePtr cover = OVImage::scaledCameraCover(platform::Image::decode(*data));
                // Bytes that are no picture are neither kept as the cover file nor shown.
                if (!cover) return;
                OVMyDeviceManager::saveDevice(asked, *data);
                // Stored in the record that was asked for, even if the row has moved on, so that
                // camera's next fill can show the cover at once.
                asked->setThumbnail(cover);
                platform::dispatchMain([weakCell, asked, cover] {
                    if (auto cell = weakCell.lock()) cell->coverArrived(asked, cover);
                });
            });
        },
        [](const platform::HttpError&) {});
}

void OVCameraCell::coverArrived(const std::shared_ptr<OVDeviceInfo>& device, ImagePtr picture) {
    // The row may show another camera by now.
    if (device == deviceInfo_) cellImg_->setImage(std::move(picture));
}

// The button itself is handed on so that the list can read its type. Without a callback a press
// does nothing.
void OVCameraCell::btnPressed(ButtonInCell& button) {
    if (btnPressedCallBack_) btnPressedCallBack_(button);
}

// As with the camera row, the targets are added later by awakeFromNib, which make() calls once the
// cell is owned; the frames come with the layout pass.
OVMainDropdownCell::OVMainDropdownCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, "MainDropdownCell") {
    warningBtn_ = std::make_shared<ButtonInCell>(platform::ButtonType::Custom);
    settingBtn_ = std::make_shared<ButtonInCell>(platform::ButtonType::Custom);
    contentView()->addSubview(warningBtn_);
    contentView()->addSubview(settingBtn_);
}

std::shared_ptr<OVMainDropdownCell> OVMainDropdownCell::make() {
    auto cell = std::make_shared<OVMainDropdownCell>();
    cell->awakeFromNib();
    return cell;
}

void OVMainDropdownCell::awakeFromNib() {
    std::weak_ptr<OVMainDropdownCell> weak = weakAs<OVMainDropdownCell>();
    warningBtn_->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->warningBtnAction();
    });
    settingBtn_->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->settingBtnAction();
    });
}

// Both buttons are 44 x 34 points and keep 10 points from their edge: in a row 320 wide the
// settings button runs from x 266 to 310.
void OVMainDropdownCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().size.width;
    warningBtn_->setFrame(Rect{10, 5, 44, 34});
    settingBtn_->setFrame(Rect{width - 54, 5, 44, 34});
}

// The path is stored on the warning button alone and both actions read it from there, so one call
// updates both. `enabled` affects only the settings button. A reused row needs this call again, or
// its presses report the old path to the old callbacks.
void OVMainDropdownCell::setCellIsSettingBtnEnable(bool enabled, platform::IndexPath path,
                                                   PathCallback warning, PathCallback setting) {
    settingBtn_->setEnabled(enabled);
    warningBtn_->setIndexPath(path);
    warningBtnCallBack_ = std::move(warning);
    settingBtnCallBack_ = std::move(setting);
}

void OVMainDropdownCell::warningBtnAction() {
    if (warningBtnCallBack_) warningBtnCallBack_(warningBtn_->indexPath());
}

void OVMainDropdownCell::settingBtnAction() {
    if (settingBtnCallBack_) settingBtnCallBack_(warningBtn_->indexPath());
}
