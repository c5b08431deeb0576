/*
 * Builds the table rows for alarm events and the do-not-disturb switch, and fills the two event
 * rows from an OVEventInfo. The registered factories create a cell and connect its control, so a
 * cell constructed directly has no action behind its button or switch. Filling the tall row sets
 * its texts first and then looks for a picture: one already on the event, then the cache, then the
 * service. Pictures that arrive later are stored on the event in the background and reach the view
 * through the main queue, where shown_ decides whether the row still wants them.
 */
#include "app/messages/ov_msg_cells.h"

#include <ctime>
#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/store/ov_db_tool.h"
#include "app/foundation/ov_image.h"
#include "app/messages/ov_message_manager.h"
#include "app/model/ov_event_info.h"
#include "app/service/ov_master_server_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Font;
using platform::ImagePtr;
using platform::Rect;

// Division drops the milliseconds, so 1999 becomes second 1. localtime_r writes into the local
// struct instead of a shared static one, so calls from several threads do not disturb each other.
std::string eventTimeText(int64_t createtime) {
    const time_t seconds = static_cast<time_t>(createtime / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char out[64];
    // strftime returns 0 when the text does not fit. The usual result is 20 characters with its
    // trailing space, well within the buffer.
    if (std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S ", &local) == 0) return {};
    return out;
}

Color eventTimeColor() {
    return Color::rgba(0.6, 0.6, 0.6, 1);
}

namespace {

std::shared_ptr<platform::Label> makeLabel(double size, Color color) {
    auto l = std::make_shared<platform::Label>();
    l->setFont(Font::system(size));
    l->setTextColor(color);
    return l;
}

std::shared_ptr<ButtonInCell> makeNameButton() {
    auto b = std::make_shared<ButtonInCell>(platform::ButtonType::Custom);
    b->setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
    b->setTitleColor(Color::rgb255(30, 130, 210));
    if (b->titleLabel()) b->titleLabel()->setFont(Font::system(15));
    return b;
}

// The picture a row shows, at the row's picture size in pixels.
ImagePtr rowPicture(const ImagePtr& image) {
    if (!image) return nullptr;
    // Scaling to device pixels keeps the picture sharp: at a scale of 2 the 121 by 68 point
    // picture becomes 242 by 136 pixels.
    const double scale = platform::Screen::scale();
    return OVImage::scaleToSize(image, {kEventPictureWidth * scale, kEventPictureHeight * scale});
}

// The cell owns the button and the button keeps this handler, so a strong pointer here would form
// a cycle and the cell would never be freed. Once the cell is gone, a late tap does nothing.
template <class Cell>
void connectNameButton(const std::shared_ptr<Cell>& cell, ButtonInCell& button) {
    std::weak_ptr<Cell> weak = cell;
    button.addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->btnAction();
    });
}

}  // namespace

void registerEventCellInterfaces() {
    static std::once_flag once;
    // call_once lets every user of the cells call this function freely; concurrent callers wait
    // until the first has registered all four factories.
    std::call_once(once, [] {
        using Objects = std::vector<std::shared_ptr<platform::Object>>;
        platform::registerInterface("OVMsgCell", [](platform::Object*) {
            auto cell = std::make_shared<OVMsgCell>();
            connectNameButton(cell, *cell->myCameraNameBtn());
            return Objects{cell};
        });
        // The interface name differs from this cell's reuse identifier, "ShortMsgCell"; the two
        // strings are not interchangeable.
        platform::registerInterface("OVShortMsgCellTableViewCell", [](platform::Object*) {
            auto cell = std::make_shared<OVShortMsgCellTableViewCell>();
            connectNameButton(cell, *cell->cameraNameBtn());
            return Objects{cell};
        });
        platform::registerInterface("OVShortWarningCell", [](platform::Object*) {
            return Objects{std::make_shared<OVShortWarningCell>()};
        });
        platform::registerInterface("OVNoDisturbCell", [](platform::Object*) {
            auto cell = std::make_shared<OVNoDisturbCell>();
            // Weak for the same reason as in connectNameButton: the cell owns the switch that
            // stores the handler.
            std::weak_ptr<OVNoDisturbCell> weak = cell;
            cell->fazeSwitch()->addTarget(platform::ControlEventValueChanged,
                                          [weak](platform::Control&) {
                                              if (auto c = weak.lock()) c->SwichValueChanged();
                                          });
            return Objects{cell};
        });
    });
}

// ---- OVMsgCell

OVMsgCell::OVMsgCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    // Laid out for a 320 point row: x is 320 - 10 - 121 = 189, which leaves 10 points on the
    // right. The flexible left margin keeps that gap when the row is wider.
    image_ = std::make_shared<platform::ImageView>(
        Rect(320 - 10 - kEventPictureWidth, 11, kEventPictureWidth, kEventPictureHeight));
    image_->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin);
    // Their frames follow the row's height (layoutSubviews).
    nameBtn_ = makeNameButton();
    typeLab_ = makeLabel(15, Color::black());
    dateLab_ = makeLabel(12, eventTimeColor());
    for (auto v : std::initializer_list<std::shared_ptr<platform::View>>{image_, nameBtn_, typeLab_,
                                                                         dateLab_})
        contentView()->addSubview(v);
    setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

// Each reuse of the row goes through here. shown_ must change before the picture step, because
// showThumbnailOf compares against it when a background load finishes.
void OVMsgCell::setCellWithEventInfo(const std::shared_ptr<OVEventInfo>& event, Callback callback,
                                     platform::IndexPath indexPath) {
    btnInCellCallBack_ = std::move(callback);
    shown_ = event;
    // With a null event the callback and shown_ are already replaced, so a picture still loading
    // for the previous event is no longer put into this row.
    if (!event) return;
    auto camera = event->camera();
    nameBtn_->setTitle(camera ? camera->title().value_or("") : "");
    nameBtn_->setIndexPath(indexPath);
    dateLab_->setText(eventTimeText(event->createtime()));
    dateLab_->setTextColor(eventTimeColor());
    ImagePtr picture;
    switch (event->type()) {
        case 1:
            typeLab_->setText("摄像机上线");
            break;
        case 2:
            typeLab_->setText("摄像机离线");
            picture = platform::Image::named("waringOffLine.png");
            break;
        case 3:
            typeLab_->setText("画面变化");
            break;
        case 4:
            typeLab_->setText("声音报警");
            picture = platform::Image::named("waringSound.png");
            break;
        case 10:
            picture = platform::Image::named("ico_cellDefault.jpg");
            break;
        default:
            break;
    }
    // A stock picture becomes the event's own thumbnail, so pictureStep finds it at once and
    // neither reads the cache nor asks the service. Types without one, such as 1 and 3, go on to
    // the search.
    if (picture) event->setThumbnail(picture);
    pictureStep(event);
}

// Events are compared by pointer, not by content. A picture that is turned away here is still on
// its event, and pictureStep uses it the next time that event is shown.
void OVMsgCell::showThumbnailOf(const std::shared_ptr<OVEventInfo>& event) {
    // A picture that comes after the row moved on to another event stays with its event.
    if (shown_ == event) image_->setImage(event->thumbnail());
}

// Tries the sources from cheapest to dearest and stops at the first that applies. Only the last
// one touches eventInfo_ and the master server.
void OVMsgCell::pictureStep(const std::shared_ptr<OVEventInfo>& event) {
    if (auto thumb = event->thumbnail()) {
        image_->setImage(thumb);
        return;
    }
    // The cell is held weakly, so a slow load does not keep a discarded row alive. The event is
    // held strongly, because the result is stored on it even when the row is gone.
    std::weak_ptr<OVMsgCell> weak = sharedAs<OVMsgCell>();
    auto showLater = [weak, event] {
        platform::dispatchMain([weak, event] {
            if (auto cell = weak.lock()) cell->showThumbnailOf(event);
        });
    };
    if (OVMessageManager::isExistCacheImageOfEventInfo(*event)) {
        // Loading and scaling happen away from the main queue so that scrolling is not held up;
        // the thumbnail is set before showLater, which reads it.
        platform::dispatchGlobal([event, showLater] {
            event->setThumbnail(
                rowPicture(OVMessageManager::getLocalEventImageWithEventInfo(*event)));
            showLater();
        });
        return;
    }
    // Stands in until the answer comes, and stays if the request fails, since the failure handler
    // does nothing.
    image_->setImage(platform::Image::named("ico_cellDefault.jpg"));
    auto& master = OVMasterServerManager::sharedMaster();
    // Only a request this row made is withdrawn.
    if (eventInfo_)
        master.cancelMessageThumbRequestWithCreateTime(std::to_string(eventInfo_->createtime()));
    // Assigned only after the cancel above, which needs the previous event's creation time to name
    // the request it withdraws.
    eventInfo_ = event;
    auto camera = event->camera();
    master.eventDataSN(
        camera ? camera->sn() : std::nullopt, event->createtime(), event->type(),
        [event, showLater](const platform::Dict& answer) {
            const auto bytes = answer["data"].byteValue();
            if (bytes.empty()) return;  // nothing to keep; the default picture stays
            // The raw bytes go to the cache, while the event gets the scaled picture. A later
            // event object for the same alarm can then be served from the cache.
            platform::dispatchGlobal([event, bytes, showLater] {
                OVMessageManager::saveEvent(*event, bytes);
                event->setThumbnail(rowPicture(platform::Image::decode(bytes)));
                showLater();
            });
        },
        [](const platform::Dict&) {});
}

// For a row 91 points high the block is 3 + 68 = 71, so top is 10: the name starts at 10, the type
// at 37, the time at 62 and the picture at 13, ending at 81 with 10 points left below.
void OVMsgCell::layoutSubviews() {
    platform::TableViewCell::layoutSubviews();
    // The name, the texts and the picture as one block in the middle of the row: a tall row
    // then leaves as much room above its content as below, and the short rows between
    // tall ones stand evenly spaced, not pressed against the next row.
    const double block = 3 + kEventPictureHeight;  // name top to picture bottom
    // A row lower than 71 points would give a negative top; the limit of 0 keeps the name from
    // being cut off above.
    const double top = std::max(0.0, (contentView()->bounds().height() - block) / 2);
    nameBtn_->setFrame(Rect(10, top, 170, 24));
    typeLab_->setFrame(Rect(10, top + 27, 170, 22));
    dateLab_->setFrame(Rect(10, top + 52, 170, 18));
    // Only the y position is changed; x and size stay as the autoresizing mask left them.
    Rect picture = image_->frame();
    picture.origin.y = top + 3;
    image_->setFrame(picture);
}

// Passes the index path stored at the last fill, so the callback gets the position the row had
// then.
void OVMsgCell::btnAction() {
    if (btnInCellCallBack_) btnInCellCallBack_(nameBtn_->indexPath());
}

// ---- OVShortMsgCellTableViewCell

OVShortMsgCellTableViewCell::OVShortMsgCellTableViewCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    // Camera, event and time one under the other, as in the tall row, within the 59 points
    // the short row has.
    nameBtn_ = makeNameButton();
    // The three lines touch without overlapping: 3 + 20 = 23, 23 + 17 = 40, and 40 + 16 = 56,
    // which leaves 3 points of the 59 at the bottom.
    nameBtn_->setFrame(Rect(10, 3, 200, 20));
    typeLab_ = makeLabel(15, Color::black());
    typeLab_->setFrame(Rect(10, 23, 200, 17));
    dateLab_ = makeLabel(12, eventTimeColor());
    dateLab_->setFrame(Rect(10, 40, 200, 16));
    for (auto v :
         std::initializer_list<std::shared_ptr<platform::View>>{nameBtn_, typeLab_, dateLab_})
        contentView()->addSubview(v);
    setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

// Takes the index path before the callback, the reverse of the tall row's order. Both are stored
// even when the event is null; the texts then stay as they were.
void OVShortMsgCellTableViewCell::setCellWithEventInfo(const std::shared_ptr<OVEventInfo>& event,
                                                       platform::IndexPath indexPath,
                                                       Callback callback) {
    nameBtn_->setIndexPath(indexPath);
    btnBackCall_ = std::move(callback);
    if (!event) return;
    auto camera = event->camera();
    nameBtn_->setTitle(camera ? camera->title().value_or("") : "");
    if (event->type() == 1) typeLab_->setText("摄像机上线");
    if (event->type() == 2) typeLab_->setText("摄像机离线");
    dateLab_->setText(eventTimeText(event->createtime()));
    dateLab_->setTextColor(eventTimeColor());
}

void OVShortMsgCellTableViewCell::btnAction() {
    if (btnBackCall_) btnBackCall_(nameBtn_->indexPath());
}

// ---- OVShortWarningCell

OVShortWarningCell::OVShortWarningCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    // This cell has no fill method: its texts are set from outside through warningTypeL and
    // dateLabel.
    typeL_ = makeLabel(15, Color::black());
    typeL_->setFrame(Rect(10, 8, 200, 22));
    dateLabel_ = makeLabel(12, eventTimeColor());
    dateLabel_->setFrame(Rect(10, 32, 200, 18));
    contentView()->addSubview(typeL_);
    contentView()->addSubview(dateLabel_);
    setSelectionStyle(platform::TableViewCellSelectionStyle::None);
}

// ---- OVNoDisturbCell

OVNoDisturbCell::OVNoDisturbCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default) {
    // x is 320 - 61 = 259, and with a width of 51 the switch ends at 310, 10 points from the right
    // edge of a 320 point row.
    switch_ = std::make_shared<platform::Switch>(Rect(320 - 61, 14, 51, 31));
    switch_->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin);
    const Color green = Color::rgb255(136, 207, 54);
    switch_->setOnTintColor(green);
    switch_->setTintColor(green);
    contentView()->addSubview(switch_);
}

// The shared user is updated first because the database call takes its value from that object.
void OVNoDisturbCell::SwichValueChanged() {
    auto& user = OVUserInfo::sharedUser();
    user.setIsOpenDisturb(switch_->isOn());
    // Only the flag: after a launch with a kept session the record's pattern is 0, and the
    // account's may not read; either saved whole would silently drop the lock.
    OVDBTool::saveUserDisturbMode(user);
}
