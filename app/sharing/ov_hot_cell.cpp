/*
 * Builds the rows of the public camera list and fills them from a camera record. Binding a record
 * through setDeviceInfo sets the texts and the avatar, then takes the cover from the record, the
 * cached file or a download. Reading, decoding and scaling run on background queues; the result
 * returns to the main thread, where the cell takes it only if it still shows the same record. The
 * record's thumbnail is the state these steps share, and a placeholder stored there marks a load
 * as started. A second, simpler cell offers two buttons that report to one callback.
 */
#include "app/sharing/ov_hot_cell.h"

#include "app/foundation/ov_hook.h"
#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_image.h"
#include "app/foundation/ov_system_tool.h"
#include "app/service/ov_master_server_manager.h"
#include "app/foundation/ov_write_file_tool.h"
#include "platform/device/image_downloader.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Font;
using platform::ImagePtr;
using platform::Rect;

namespace {

// One loader for all cells, created on first use, so it does not depend on the order in which
// statics of different sources are set up. While it is empty, setDeviceInfo falls back to the
// shared downloader.
OVHook<OVHotCell::AvatarLoader>& avatarLoader() {
    static OVHook<OVHotCell::AvatarLoader> loader;
    return loader;
}

std::shared_ptr<platform::Label> makeLabel(double size, Color color) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(Font::system(size));
    label->setTextColor(color);
    return label;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception,
// so a cache problem only means that there is no cached cover.
bool isRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

OVHotCell::OVHotCell(std::string reuseIdentifier, double extraHeight)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      extraHeight_(extraHeight) {
    cellbackImage_ = std::make_shared<platform::ImageView>();
    cellbackImage_->setBackgroundColor(Color::white());
    cameraImage_ = std::make_shared<platform::ImageView>();
    cameraImage_->setClipsToBounds(true);
    bottomView_ = std::make_shared<platform::View>();
    userIcon_ = std::make_shared<platform::ImageView>();
    cameraLab_ = makeLabel(16, Color::rgb255(51, 51, 51));
    shareTimeLab_ = makeLabel(13, Color::rgb255(135, 135, 135));
    watchCountLab_ = makeLabel(13, Color::rgb255(135, 135, 135));
    watchCountLab_->setTextAlignment(platform::TextAlignment::Right);
    adressNameLab_ = makeLabel(13, Color::rgb255(135, 135, 135));
    manageButton_ = std::make_shared<platform::Button>();
    manageButton_->setHidden(true);  // nothing gives it an action yet
    // Later subviews lie on top, so the white backing goes in first. The avatar and labels sit
    // inside bottomView_, and their frames are relative to it.
    View* content = contentView();
    content->addSubview(cellbackImage_);
    content->addSubview(cameraImage_);
    content->addSubview(bottomView_);
    bottomView_->addSubview(userIcon_);
    bottomView_->addSubview(cameraLab_);
    bottomView_->addSubview(shareTimeLab_);
    bottomView_->addSubview(watchCountLab_);
    bottomView_->addSubview(adressNameLab_);
    bottomView_->addSubview(manageButton_);
    setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

namespace {

// The manage button reaches its own cell; the cell is laid out at the screen's width.
template <class Cell>
std::shared_ptr<Cell> makeHotCell() {
    auto cell = std::make_shared<Cell>();
    // The cell owns the button and the button owns this handler, so a strong capture would keep
    // the cell alive for ever.
    cell->manageButton()->addTarget(
        platform::ControlEventTouchUpInside,
        [weak = cell->template weakAs<OVHotCell>()](platform::Control&) {
            if (auto c = weak.lock()) c->mangeBtnClick();
        });
    cell->setFrame(Rect{0, 0, platform::Screen::bounds().size.width, 300});
    // The order matters: awakeFromNib takes the corner radius from the avatar's height, which
    // layoutSubviews sets to 40, giving a radius of 20. The cell height of 300 above is
    // provisional, as the layout uses only the width and extraHeight_.
    cell->layoutSubviews();
    cell->awakeFromNib();
    return cell;
}

}  // namespace

std::shared_ptr<OVHotCell> OVHotCell::make() {
    return makeHotCell<OVHotCell>();
}

std::shared_ptr<OVHotPlusCell> OVHotPlusCell::make() {
    return makeHotCell<OVHotPlusCell>();
}

void OVHotCell::awakeFromNib() {
    userIcon_->setClipsToBounds(true);
    userIcon_->layer().cornerRadius = userIcon_->frame().size.height / 2;
}

// All heights follow from the width, by the same formula as the list controller's row height. At
// width 320 with extraHeight_ 110 the row is 290 high: the cover fills y 8 to 180, bottomView_ 180
// to 274 and the backing 8 to 282, which leaves 8 points free below it.
void OVHotCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().size.width;
    const double margin = 8;
    const double coverWidth = width - 2 * margin;
    const double coverHeight = width * 9 / 16;
    cellbackImage_->setFrame(
        Rect{margin, margin, coverWidth, coverHeight + extraHeight_ - 2 * margin});
    cameraImage_->setFrame(Rect{margin, margin, coverWidth, coverHeight - margin});
    const double bottomTop = margin + coverHeight - margin;
    bottomView_->setFrame(Rect{margin, bottomTop, coverWidth, extraHeight_ - 2 * margin});
    userIcon_->setFrame(Rect{10, 12, 40, 40});
    cameraLab_->setFrame(Rect{60, 10, coverWidth - 70, 22});
    // This label and the watch count share a line without overlapping: with coverWidth 304 they
    // span x 60 to 194 and 194 to 294.
    shareTimeLab_->setFrame(Rect{60, 34, coverWidth - 170, 18});
    watchCountLab_->setFrame(Rect{coverWidth - 110, 34, 100, 18});
    adressNameLab_->setFrame(Rect{10, 62, coverWidth - 20, 18});
    manageButton_->setFrame(Rect{coverWidth - 50, 60, 40, 24});
}

void OVHotCell::mangeBtnClick() {
    if (manageClick_) manageClick_();
}

void OVHotCell::setAvatarLoader(AvatarLoader loader) {
    avatarLoader().set(std::move(loader));
}

platform::Size OVHotCell::coverPixelSize() {
    return OVImage::cameraCoverPixelSize();
}

std::string OVHotCell::viewerCountText(std::optional<int64_t> count) {
    std::string text = std::to_string(count.value_or(0)) + "人";
    // Positions count characters; "人" is one character of three bytes at the end.
    const auto length = [&] { return int64_t(text.size()) - 2; };
    // Taken once, before any comma. Commas go in from right to left, so positions worked out from
    // g stay right for the digits further left. For 1234567, g is 8: the first comma goes to 4,
    // giving 1234,567人, and the second to 1, giving 1,234,567人.
    const int64_t g = length();
    const auto insertAt = [&](int64_t chars) {
        if (chars > 0 && chars <= int64_t(text.size())) text.insert(size_t(chars), ",");
    };
    // The limits count 人 and the commas already added: 4 digits make 5, 7 digits with one comma
    // make 9, and 10 digits with two commas make 13.
    if (length() >= 5) insertAt(g - 4);
    if (length() >= 9) insertAt(g - 7);
    if (length() >= 13) insertAt(g - 10);
    return text;
}

std::string OVHotCell::locationText(const std::optional<std::string>& place) {
    return place && !place->empty() ? *place : "来自火星";
}

std::optional<std::filesystem::path> OVHotCell::coverCachePath(
    const std::optional<std::string>& sn) {
    if (!sn || sn->empty()) return std::nullopt;
    auto folder = OVSystemTool::getCacheImagePath();
    if (!folder) return std::nullopt;
    return *folder / ("pub" + platform::safePathComponent(*sn) + ".bmp");
}

// Main thread only. Binding the same record again leaves the picture on show, while a different
// one puts the placeholder up first. With null only the cover is reset.
void OVHotCell::setDeviceInfo(std::shared_ptr<OVDeviceInfo> device) {
    OKAVO_ASSERT_MAIN_THREAD();
    const ImagePtr placeholder = platform::Image::named("find_default");
    if (device != deviceInfo_) cameraImage_->setImage(placeholder);
    deviceInfo_ = std::move(device);
    if (!deviceInfo_) return;
    const auto& device_ = deviceInfo_;

    // A reused row never shows the avatar its previous camera was still waiting for.
    platform::ImageDownloader::shared().cancel(userIcon_.get());
    if (auto icon = device_->userIcon()) {
        userIcon_->setImage(icon);
    } else {
        userIcon_->setImage(platform::Image::named("user"));
        AvatarLoader loader = avatarLoader().get();
        if (!loader) loader = platform::ImageDownloader::loadInto;
        if (auto url = device_->imageUrl(); url && !url->empty()) loader(userIcon_, *url);
    }
    cameraLab_->setText(device_->titlePub().value_or(""));
    shareTimeLab_->setText(device_->nickName().value_or(""));

    const auto cachePath = coverCachePath(device_->sn());
    // Only this existence test runs on the main thread; reading and scaling the file is left to a
    // background queue.
    const bool cached = cachePath && isRegularFile(*cachePath);
    // This may be the placeholder that an earlier binding stored while its load is still running.
    if (auto thumbnail = device_->thumbnail()) {
        cameraImage_->setImage(thumbnail);
    } else {
        // The placeholder goes in first; the cached cover replaces it, and the download
        // replaces either.
        cameraImage_->setImage(placeholder);
        // Marks the load as started: if the record is bound again meanwhile, the branch above is
        // taken and no second request goes out. It is also the value the cached cover expects to
        // replace.
        device_->setThumbnail(placeholder);
        // The loads hold the record strongly but the cell weakly. A cell dropped in the middle of
        // a load is skipped, while the record still gets its cover for the next row that shows it.
        std::weak_ptr<OVHotCell> weakCell = weakAs<OVHotCell>();
        if (cached) {
            platform::dispatchGlobal([weakCell, device = device_, path = *cachePath, placeholder] {
                ImagePtr cover = OVImage::scaledCameraCover(platform::Image::fromFile(path));
                // A download that already landed is newer than the file.
                if (!device->replaceThumbnail(placeholder, cover)) return;
                // A download can store a newer cover between this hand-over and its run, so the
                // thumbnail is compared once more on the main thread.
                platform::dispatchMain([weakCell, device, cover] {
                    auto cell = weakCell.lock();
                    if (!cell) return;
                    cell->isNoDefault_ = true;
                    // A reused row shows another camera by now.
                    if (cell->deviceInfo_ == device && device->thumbnail() == cover) {
                        cell->cameraImage_->setImage(cover);
                    }
                });
            });
        }
        // A record without a cover address has nothing to download.
        if (auto url = device_->thumbURL(); url && !url->empty()) {
            OVMyDeviceManager::sharedMyDeviceManager().cancelDeviceThumbRequestWithRequestURL(*url);
            OVMasterServerManager::sharedMaster().thumbWithDeviceInfo(
                device_,
                [weakCell](const std::vector<uint8_t>& bytes,
                           const std::shared_ptr<OVDeviceInfo>& asked) {
                    if (bytes.empty() || !asked) return;
                    // The bytes are only borrowed for this call, so one shared copy serves the two
                    // background tasks, writing the file and decoding, which may finish in either
                    // order.
                    auto data = std::make_shared<const std::vector<uint8_t>>(bytes);
                    // The file gets the bytes as downloaded, not the scaled picture, which is why
                    // the cached branch scales again after reading.
                    if (auto path = coverCachePath(asked->sn())) {
                        platform::dispatchGlobal(
                            [data, path = *path] { platform::writeFileAtomically(path, *data); });
                    }
                    platform::dispatchGlobal([weakCell, data, asked] {
                        ImagePtr cover = OVImage::scaledCameraCover(platform::Image::decode(*data));
                        // A picture that does not decode leaves the placeholder in place.
                        if (!cover) return;
                        // Stored without the comparison the cached branch makes, so the download
                        // wins whichever of the two finishes first.
                        asked->setThumbnail(cover);
                        platform::dispatchMain([weakCell, asked, cover] {
                            if (auto cell = weakCell.lock()) cell->coverArrived(asked, cover);
                        });
                    });
                },
                [](const platform::HttpError&) {
                    // A failure is only logged; the placeholder or cached cover on show stays.
                    OVWriteFileTool::writeFile("public cover download failed\n");
                });
        }
    }

    watchCountLab_->setText(viewerCountText(device_->viewNum()));
    adressNameLab_->setText(locationText(device_->locationPub()));
}

void OVHotCell::coverArrived(const std::shared_ptr<OVDeviceInfo>& device, ImagePtr picture) {
    // The row may show another camera by now.
    if (device == deviceInfo_) cameraImage_->setImage(std::move(picture));
}

OVPubDropdownCell::OVPubDropdownCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, "pubDropdownCell") {
    collect_btn_ = std::make_shared<ButtonInCell>();
    collect_btn_->setTitle("收藏");
    removeCollect_btn_ = std::make_shared<ButtonInCell>();
    removeCollect_btn_->setTitle("取消收藏");
    contentView()->addSubview(collect_btn_);
    contentView()->addSubview(removeCollect_btn_);
}

std::shared_ptr<OVPubDropdownCell> OVPubDropdownCell::make() {
    auto cell = std::make_shared<OVPubDropdownCell>();
    cell->awakeFromNib();
    return cell;
}

// Runs after construction, because a weak pointer to the cell can be taken only once a shared_ptr
// owns it. The handlers capture it weakly to avoid a cycle from cell to button to handler and
// back.
void OVPubDropdownCell::awakeFromNib() {
    std::weak_ptr<OVPubDropdownCell> weak = weakAs<OVPubDropdownCell>();
    collect_btn_->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->collectBtnPressed();
    });
    removeCollect_btn_->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->removeCollectBtnPressed();
    });
}

void OVPubDropdownCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().size.width;
    // Both buttons use one frame, which works because setCellWithIndexPathOfCell shows one and
    // hides the other. At width 320 they span x 220 to 310.
    collect_btn_->setFrame(Rect{width - 100, 5, 90, 30});
    removeCollect_btn_->setFrame(Rect{width - 100, 5, 90, 30});
}

// Both buttons get the path, so the callback can read the row from whichever was pressed.
// Visibility, path and callback are all set on each call, so a reused cell keeps nothing from its
// previous row.
void OVPubDropdownCell::setCellWithIndexPathOfCell(platform::IndexPath path, bool isCollectBtn,
                                                   ButtonCallback callback) {
    collect_btn_->setHidden(!isCollectBtn);
    removeCollect_btn_->setHidden(isCollectBtn);
    collect_btn_->setIndexPath(path);
    removeCollect_btn_->setIndexPath(path);
    btnCallBack_ = std::move(callback);
}

void OVPubDropdownCell::collectBtnPressed() {
    if (btnCallBack_) btnCallBack_(*collect_btn_);
}

void OVPubDropdownCell::removeCollectBtnPressed() {
    if (btnCallBack_) btnCallBack_(*removeCollect_btn_);
}
