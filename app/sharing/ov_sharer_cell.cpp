/*
 * Draws the cards of the sharing list: one for a member or a new invitation (view 0) and one for
 * an invitation still waiting (view 1). cellFromXibWithWithTableView() loads both views from a
 * registered factory and keeps the one asked for. A card begins as an invitation, with its button
 * row and divider hidden, and setShareInfo() turns it into a sharer's card. Both looks set
 * userBgDistance_, from which layoutSubviews() places the picture and the lines below it. The
 * avatar loader is shared by all cards and can be replaced.
 */
#include "app/sharing/ov_sharer_cell.h"

#include <algorithm>

#include "app/foundation/ov_hook.h"
#include "app/foundation/ov_cell_labels.h"
#include "app/model/ov_sharer_info.h"
#include "platform/device/image_downloader.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::Rect;

namespace {

// A function-local static, so the hook is created on first use and setAvatarLoader() can be called
// at any time. While it holds no loader, loadAvatar() uses the image downloader.
OVHook<OVSharerCell::AvatarLoader>& avatarLoader() {
    static OVHook<OVSharerCell::AvatarLoader> loader;
    return loader;
}

// The position in the returned list is also the cellView value, so views[1] is the waiting card;
// cellFromXibWithWithTableView() depends on that order. Each load builds a fresh pair, while the
// registration itself happens once.
void registerSharerCellInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface(OVSharerCell::kInterfaceName, [](platform::Object*) {
            std::vector<std::shared_ptr<platform::Object>> views;
            for (int i = 0; i < 2; ++i) {
                auto cell = std::make_shared<OVSharerCell>(i);
                cell->awakeFromNib();
                views.push_back(cell);
            }
            return views;
        });
    });
}

}  // namespace

// Only these two exact sizes count, with width before height. Any other mode gets the smaller
// fonts, margins and avatar.
bool OVSharerCell::largeScreen() {
    const platform::Size mode = platform::Screen::currentModeSize();
    return (mode.width == 750 && mode.height == 1334) ||
           (mode.width == 1242 && mode.height == 2208);
}

// Keeps the card at a fixed proportion of the screen width: 320 gives 188, and 375 gives about
// 220.
double OVSharerCell::cardHeight() {
    return platform::Screen::bounds().width() * 188 / 320;
}

void OVSharerCell::setAvatarLoader(AvatarLoader loader) {
    avatarLoader().set(std::move(loader));
}

// When the address is absent, empty or "(null)", nothing is loaded and the view keeps the picture
// it has, so the caller sets a placeholder first.
void OVSharerCell::loadAvatar(const std::shared_ptr<platform::ImageView>& view,
                              const std::optional<std::string>& url) {
    // A reused card never shows the picture its previous sharer was still waiting for.
    platform::ImageDownloader::shared().cancel(view.get());
    AvatarLoader loader = avatarLoader().get();
    if (!loader) loader = platform::ImageDownloader::loadInto;
    // A pending share has no picture: its address reads "(null)", which is no address.
    if (url && !url->empty() && *url != "(null)") loader(view, *url);
}

// All labels are created for both views, but the three waiting lines join the card only when
// cellView is 1. awakeFromNib() can therefore set their fonts without asking which view it has.
OVSharerCell::OVSharerCell(int cellView)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, {}), cellView_(cellView) {
    setBackgroundColor(Color::clear());
    backgroundImageView_ = std::make_shared<platform::ImageView>(
        platform::Image::named(cellView == 1 ? "share_wait_background" : "share_background"));
    backgroundImageView_->setBackgroundColor(Color::white());
    user_circle_ = std::make_shared<platform::ImageView>(platform::Image::named("user_circle"));
    circelImageView_ = std::make_shared<platform::ImageView>(platform::Image::named("circel"));
    placeHolderImageView_ =
        std::make_shared<platform::ImageView>(platform::Image::named("share_add"));
    nickLabel_ = ovcell::label(17, Color::rgb255(51, 51, 51));
    nickLabel_->setTextAlignment(platform::TextAlignment::Center);
    nickLabel_->setText("分享给家人");
    lastTimeLabel_ = ovcell::label(12, Color::rgb255(135, 135, 135));
    lastTimeLabel_->setTextAlignment(platform::TextAlignment::Center);
    labelView_ = std::make_shared<platform::View>();
    line_ = std::make_shared<platform::View>();
    line_->setBackgroundColor(Color::rgb255(221, 221, 221));
    mangeButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    mangeButton_->setTitle(cellView == 1 ? "取消邀请" : "管理");
    mangeButton_->setTitleColor(Color::white());
    mangeButton_->setBackgroundColor(Color::rgb255(230, 59, 83));
    mangeButton_->addAction(platform::ControlEventTouchUpInside, [this] { buttonPressed(); });
    wechantSended_ = ovcell::label(13, Color::rgb255(135, 135, 135));
    wechantSended_->setText("微信邀请已发送");
    waiting_ = ovcell::label(15, Color::rgb255(51, 51, 51));
    waiting_->setText("等待家人接受邀请");
    content_ = ovcell::label(11, Color::rgb255(135, 135, 135));
    content_->setText("家人接受邀请后即可一起观看");
    View* content = contentView();
    content->addSubview(backgroundImageView_);
    content->addSubview(user_circle_);
    content->addSubview(placeHolderImageView_);
    content->addSubview(nickLabel_);
    content->addSubview(labelView_);
    labelView_->addSubview(lastTimeLabel_);
    labelView_->addSubview(mangeButton_);
    content->addSubview(line_);
    if (cellView == 1) {
        content->addSubview(wechantSended_);
        content->addSubview(waiting_);
        content->addSubview(content_);
    }
    // The ring around the avatar belongs to a sharer; setShareInfo() shows it.
    user_circle_->setHidden(true);
    // An invitation not yet accepted has never watched; its card says so in its own words.
    lastTimeLabel_->setHidden(cellView == 1);
}

void OVSharerCell::awakeFromNib() {
    for (platform::View* v : {static_cast<platform::View*>(mangeButton_.get()), labelView_.get()}) {
        v->layer().cornerRadius = 3;
        v->setClipsToBounds(true);
    }
    placeHolderImageView_->setClipsToBounds(true);
    // A card without a sharer has nothing to manage, so the row with the time and the button stays
    // hidden, like the divider, until setShareInfo().
    labelView_->setHidden(true);
    line_->setHidden(true);
    // Ties the avatar's top to the middle of the card. At a screen width of 320 this is 94 + 18 -
    // 94 = 18, and at 375 about 34.
    setUser_bg_distance(cardHeight() * 0.5 + 18 - 94);
    if (largeScreen()) {
        nickLabel_->setFont(platform::Font::system(22));
        wechantSended_->setFont(platform::Font::system(16));
        waiting_->setFont(platform::Font::system(18));
        content_->setFont(platform::Font::system(14));
    }
}

// Type 1 takes the waiting view and every other type view 0. Types 2 and 3 then differ only in
// caption and picture: type 3, for example, is view 0 with the "share_wife" image.
std::shared_ptr<OVSharerCell> OVSharerCell::cellFromXibWithWithTableView(platform::TableView&,
                                                                         int shareCellType) {
    registerSharerCellInterface();
    auto views = platform::loadInterface(kInterfaceName, nullptr);
    const size_t index = shareCellType == 1 ? 1 : 0;
    // If the factory gives too few views, or one of another class, the cell is built directly, so
    // the result is not null.
    auto cell =
        index < views.size() ? std::dynamic_pointer_cast<OVSharerCell>(views[index]) : nullptr;
    if (!cell) cell = std::make_shared<OVSharerCell>(int(index));
    switch (shareCellType) {
        case 2:
            cell->nickLabel_->setText("邀请父母一起观看");
            cell->placeHolderImageView_->setImage(platform::Image::named("share_parents"));
            break;
        case 3:
            cell->nickLabel_->setText("邀请老婆一起观看");
            cell->placeHolderImageView_->setImage(platform::Image::named("share_wife"));
            break;
        default:
            cell->nickLabel_->setText("分享给家人");
            break;
    }
    return cell;
}

// The value takes effect in layoutSubviews(), so a new layout has to be requested here.
void OVSharerCell::setUser_bg_distance(double v) {
    userBgDistance_ = v;
    setNeedsLayout();
}

// For cards that invite. At a screen width of 320 the avatar moves down from 18 to 30; on a large
// screen it sits 7 lower than awakeFromNib() puts it.
void OVSharerCell::setInvitationLook() {
    nickLabel_->setFont(platform::Font::system(largeScreen() ? 22 : 17));
    setUser_bg_distance(largeScreen() ? cardHeight() * 0.5 + 25 - 94 : 30);
}

// The block is replaced even when the call above returns early for the same sharer, so the button
// runs the newest one.
void OVSharerCell::setShareInfo(const std::shared_ptr<OVSharerInfo>& info, Block buttonBlock) {
    setShareInfo(info);
    block_ = std::move(buttonBlock);
}

void OVSharerCell::setShareInfo(const std::shared_ptr<OVSharerInfo>& info) {
    // Compares pointers, not contents: the same object changed in place is not drawn again, and
    // null leaves the card as it was.
    if (!info || info == shareInfo_) return;
    shareInfo_ = info;
    user_circle_->setHidden(false);
    nickLabel_->setFont(platform::Font::system(15));
    backgroundImageView_->setImage(platform::Image::named("share_wait_background"));
    setUser_bg_distance(cardHeight() * 0.5 + 18 - 94);
    // Uses the frame of the last layout, which may not have happened yet; layoutSubviews() sets
    // the radius again from the real avatar size.
    placeHolderImageView_->layer().cornerRadius = placeHolderImageView_->frame().width() / 2;
    // The placeholder goes in before the load starts. The other way round it could cover a picture
    // that the loader delivers at once.
    placeHolderImageView_->setImage(platform::Image::named("share_user"));
    loadAvatar(placeHolderImageView_, info->imgUrl());
    const std::string nick = info->nickName().value_or("");
    // The substitute name is for sharers who have accepted. With accept() at 0 and no nickname,
    // the label stays empty.
    if (info->accept() != 0 && nick.empty()) {
        nickLabel_->setText("未设置昵称");
        mangeButton_->setTitle("管理");
    } else {
        nickLabel_->setText(nick);
    }
    const std::string last = info->lastTime().value_or("");
    lastTimeLabel_->setText(last.empty() ? "还未查看过" : last + " 查看过摄像机");
    labelView_->setHidden(false);
    line_->setHidden(false);
}

void OVSharerCell::buttonPressed() {
    if (block_) {
        // Runs a copy, because the block may give this card a new one or release the card, which
        // would destroy the function while it is still running.
        Block run = block_;
        run();
    }
}

void OVSharerCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    const double side = largeScreen() ? 15 : 10;
    const double avatar = largeScreen() ? 80 : 60;
    backgroundImageView_->setFrame(Rect{side, 8, w - 2 * side, h - 16});
    // At least 8, the top edge of the background, so the avatar does not rise above it on a narrow
    // screen where the distance turns small or negative.
    const double top = std::max(8.0, userBgDistance_);
    placeHolderImageView_->setFrame(Rect{(w - avatar) / 2, top, avatar, avatar});
    placeHolderImageView_->layer().cornerRadius = avatar / 2;
    // The ring is 2 wider than the avatar on each side. In a cell 320 wide on a small screen, the
    // avatar spans 130 to 190 and the ring 128 to 192.
    user_circle_->setFrame(Rect{(w - avatar - 4) / 2, top - 2, avatar + 4, avatar + 4});
    nickLabel_->setFrame(Rect{side, top + avatar + 6, w - 2 * side, 26});
    labelView_->setFrame(Rect{side + 10, top + avatar + 34, w - 2 * side - 20, 30});
    // The row's width is split between the time and the button. With a width of 280 the label ends
    // at 210 and the button spans 216 to 276, so a long text does not run under it.
    lastTimeLabel_->setFrame(Rect{0, 0, labelView_->frame().width() - 70, 30});
    mangeButton_->setFrame(Rect{labelView_->frame().width() - 64, 2, 60, 26});
    line_->setFrame(Rect{side + 10, h - 10, w - 2 * side - 20, 0.5});
    if (cellView_ == 1) {
        // Each line as tall as its font's, so no letters are cut: the last one keeps its
        // place above the card's bottom, the one before stands on it.
        const platform::TextMeasurer& fonts = platform::textMeasurer();
        const double sent = fonts.lineHeight(wechantSended_->font());
        const double waiting = fonts.lineHeight(waiting_->font());
        const double content = fonts.lineHeight(content_->font());
        wechantSended_->setFrame(Rect{side + 12, 14, 160, sent});
        content_->setFrame(Rect{side + 12, h - 20 - content, w - 2 * side - 24, content});
        // Stacked upwards from the bottom with a gap of 2. With h = 188 and line heights of 14 and
        // 18, content_ starts at 154 and waiting_ spans 134 to 152.
        waiting_->setFrame(Rect{side + 12, h - 22 - content - waiting, w - 2 * side - 24, waiting});
    }
}

// The label goes into contentView(), so it lies over whatever was added there before it. It gets
// no text or frame here.
OVAddShareCell::OVAddShareCell() {
    labelInvitee_ = ovcell::label(15, Color::rgb255(51, 51, 51));
    contentView()->addSubview(labelInvitee_);
}
