/*
 * Builds in code the album screen's row cell, empty-album cell, header and day header. The static
 * factories register the layouts by name and then load one, so the caller gets a view whose
 * subviews are already in place. Taps go out through blocks: a row reports its selection mark, the
 * header its delete mode and chosen tab, a day header its index. A row is filled with setUserData,
 * which shows a placeholder first and puts in the thumbnail and time once the photo library
 * answers. Delete mode is kept separately in the header and in each row, so the screen has to pass
 * it from one to the other.
 */
#include "app/album/ov_user_data_views.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <mutex>

#include "app/album/ov_assets_library.h"
#include "app/foundation/ov_layout_rules.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::EdgeInsets;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

using ovlayout::fixed;
using ovlayout::rule;

// A flat picture to stretch, for the card and bar backgrounds.
platform::ImagePtr flat(const Color& color, EdgeInsets caps) {
    // The caps have to fit inside these 60 by 24 points: the day bar's 29 and 21 take 50 of the
    // width and leave 10 in the middle to stretch.
    return platform::Image::filled({60, 24}, color)->resizable(caps);
}

// Returns the view with its concrete type, so one expression can create it, attach it and store it
// in an outlet. Calls on the same parent run from back to front.
template <class T>
std::shared_ptr<T> add(const std::shared_ptr<platform::View>& parent, std::shared_ptr<T> view) {
    parent->addSubview(view);
    return view;
}

// Has to run before a load, since layouts are looked up by name. The factories call it each time,
// and the once flag keeps repeated calls from registering again.
void registerLayouts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVUserDataCell", [](platform::Object*) {
            auto cell = std::make_shared<OVUserDataCell>();
            // The constructor has already run build(), so the outlets that awakeFromNib touches
            // exist by now.
            cell->awakeFromNib();
            return std::vector<std::shared_ptr<platform::Object>>{cell};
        });
        platform::registerInterface("OVUserDataDemoCell", [](platform::Object*) {
            // A plain table cell, not an OVUserDataCell: it has no record and no outlets, which is
            // why cellFromDemoCell loads it by the base type.
            auto cell = std::make_shared<platform::TableViewCell>(
                platform::TableViewCellStyle::Default, "OVUserDataDemoCell");
            cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
            cell->setBackgroundColor(Color::clear());
            auto* content = cell->contentView();
            const double w = platform::Screen::bounds().width();
            auto picture =
                std::make_shared<platform::ImageView>(platform::Image::named("local_pic_holder"));
            // Centred across the screen: at a width of 320 the left edge is (320 - 140) / 2 = 90.
            // The picture ends at 160 and the last line of text at 226, so the row needs at least
            // that height to show everything.
            picture->setFrame(Rect((w - 140) / 2, 60, 140, 100));
            content->addSubview(picture);
            auto text = std::make_shared<platform::Label>(Rect(0, 180, w, 20));
            text->setText("还没有保存的截屏和录像");
            text->setTextAlignment(platform::TextAlignment::Center);
            text->setFont(platform::Font::system(14));
            text->setTextColor(Color::rgb255(153, 153, 153));
            content->addSubview(text);
            auto hint = std::make_shared<platform::Label>(Rect(0, 206, w, 20));
            hint->setText("观看直播时点截屏或录像，就会保存在这里");
            hint->setTextAlignment(platform::TextAlignment::Center);
            hint->setFont(platform::Font::system(12));
            hint->setTextColor(Color::rgb255(187, 187, 187));
            content->addSubview(hint);
            return std::vector<std::shared_ptr<platform::Object>>{cell};
        });
        platform::registerInterface("OVUserDataTopView", [](platform::Object*) {
            // The order is a contract with viewFromXib, which takes index 0 for the narrow header
            // and 1 for the wide one.
            auto narrow = std::make_shared<OVUserDataTopView>(false);
            auto wide = std::make_shared<OVUserDataTopView>(true);
            // Called after make_shared and not from the constructor, because build() asks for a
            // shared pointer to the view itself.
            narrow->build();
            wide->build();
            return std::vector<std::shared_ptr<platform::Object>>{narrow, wide};
        });
        platform::registerInterface("OVUserDataSection", [](platform::Object*) {
            auto section = std::make_shared<OVUserDataSection>();
            section->build();
            return std::vector<std::shared_ptr<platform::Object>>{section};
        });
    });
}

}  // namespace

// ---- row cell

std::shared_ptr<OVUserDataCell> OVUserDataCell::cellFromXibWithWithTableView(platform::TableView*) {
    registerLayouts();
    return platform::loadLastFromInterface<OVUserDataCell>("OVUserDataCell", nullptr);
}

std::shared_ptr<platform::TableViewCell> OVUserDataCell::cellFromDemoCell() {
    registerLayouts();
    return platform::loadLastFromInterface<platform::TableViewCell>("OVUserDataDemoCell", nullptr);
}

OVUserDataCell::OVUserDataCell(std::string reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // Can run in the constructor, since it needs a shared pointer to the content view only, which
    // the base class has made, and not to the cell.
    build();
}

void OVUserDataCell::build() {
    setBackgroundColor(Color::clear());
    auto content = std::shared_ptr<platform::View>(contentView()->sharedAs<platform::View>());
    // Back to front: the card halves, the picture, its shades, the clip icon, then texts and
    // button. A shade added before the picture would be covered by it.
    o_.groundView = add(content, std::make_shared<platform::View>());
    o_.leftCardImageView = add(content, std::make_shared<platform::ImageView>());
    o_.rightCardImageView = add(content, std::make_shared<platform::ImageView>());
    o_.dataImageView = add(content, std::make_shared<platform::ImageView>());
    o_.shadowImageView = add(content, std::make_shared<platform::ImageView>());
    o_.shadowImageView->setBackgroundColor(Color::rgb255(0, 0, 0, 0.08));
    o_.shadowView = add(content, std::make_shared<platform::View>());
    o_.shadowView->setBackgroundColor(Color::rgb255(0, 0, 0, 0.3));
    o_.videoTagView = add(
        content, std::make_shared<platform::ImageView>(platform::Image::named("local_video_icon")));
    o_.titleLabel = add(content, std::make_shared<platform::Label>());
    o_.titleLabel->setFont(platform::Font::system(15));
    o_.titleLabel->setTextColor(Color::rgb255(51, 51, 51));
    o_.dateLabel = add(content, std::make_shared<platform::Label>());
    o_.dateLabel->setTextColor(Color::rgb255(153, 153, 153));
    o_.deleteButton = add(content, std::make_shared<platform::Button>());
    // Captures plain `this`, where the header uses a weak pointer: during construction no shared
    // pointer owns the cell yet. The button belongs to the cell's own content.
    o_.deleteButton->addTarget(platform::ControlEventTouchUpInside,
                               [this](platform::Control&) { deleteButtonPressed(); });
    // Outside delete mode the button is only an icon for the record's type; setDeleting turns
    // touches on and off.
    o_.deleteButton->setUserInteractionEnabled(false);
}

void OVUserDataCell::awakeFromNib() {
    // The two halves meet at the split, so the left one has no cap on its inner side and the right
    // one only a narrow cap there.
    o_.leftCardImageView->setImage(flat(Color::white(), {6, 6, 6, 0}));
    o_.rightCardImageView->setImage(flat(Color::white(), {6, 2, 6, 5}));
    fitDateFont();
}

void OVUserDataCell::fitDateFont() {
    // Depends on the width from the last layout, so layoutSubviews calls it again after placing
    // the label. With whole-point widths the larger font starts at a content width of 218: the
    // card is 198, its left part 108, the text column 70 and the date 40. At 217 the date gets 39
    // and the small font.
    o_.dateLabel->setFont(platform::Font::system(o_.dateLabel->frame().width() > 39 ? 12 : 10));
}

// A card across the row: the picture on its left half, title, time and the type or
// selection mark on its right.
void OVUserDataCell::layoutSubviews() {
    // The base class lays out first, so that the content view's bounds read next are current.
    platform::TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    // Margins of 10 at the sides and 5 above and below. The lower bound of zero keeps a cell that
    // has no size yet from getting negative widths or heights.
    const double gx = 10, gy = 5, gw = std::max(0.0, b.width() - 20),
                 gh = std::max(0.0, b.height() - 10);
    // Rounded down so both halves meet on a whole point: at a content width of 375 the card is
    // 355, the left half 195 and the right half 160.
    const double split = std::floor(gw * 0.55);
    o_.groundView->setFrame(Rect(gx, gy, gw, gh));
    o_.leftCardImageView->setFrame(Rect(gx, gy, split, gh));
    o_.rightCardImageView->setFrame(Rect(gx + split, gy, gw - split, gh));
    const Rect picture(gx + 6, gy + 6, std::max(0.0, split - 12), std::max(0.0, gh - 12));
    o_.dataImageView->setFrame(picture);
    o_.shadowImageView->setFrame(picture);
    // The dark strip covers the lowest 26 points of the picture, and the 22-point clip icon sits
    // in it with 2 points free above and below.
    o_.shadowView->setFrame(Rect(picture.x(), picture.maxY() - 26, picture.width(), 26));
    o_.videoTagView->setFrame(Rect(picture.x() + 6, picture.maxY() - 24, 22, 22));
    const double rx = gx + split + 10, rw = std::max(0.0, gw - split - 20);
    o_.titleLabel->setFrame(Rect(rx, gy + 14, rw, 20));
    // The 30 points taken off keep the time clear of the button: the label ends 40 points before
    // the card's right edge and the button begins 32 before it.
    o_.dateLabel->setFrame(Rect(rx, gy + gh - 32, std::max(0.0, rw - 30), 20));
    o_.deleteButton->setFrame(Rect(gx + gw - 32, gy + gh - 32, 22, 22));
    fitDateFont();
}

void OVUserDataCell::setUserData(const std::shared_ptr<OVUserDataModel>& model, bool deleting,
                                 const ALAssetsLibrary& library) {
    // Stored before setDeleting, which reads the record's type to choose the icon when delete mode
    // is off.
    dataModel_ = model;
    setDeleting(deleting);
    // Numbers this filling of the cell. It is raised before the null check, so that emptying the
    // cell also makes answers still on their way for the previous record stale.
    const uint64_t lookup = ++lookup_;
    if (!model) return;
    o_.titleLabel->setText(model->title().value_or(""));
    const int32_t type = model->dataType();
    // A record of another type gets its title only: no placeholder, no lookup.
    if (type != OVUserDataModel::kSnapshot && type != OVUserDataModel::kClip) return;
    const bool clip = type == OVUserDataModel::kClip;
    o_.videoTagView->setHidden(!clip);
    o_.shadowView->setHidden(!clip);
    o_.shadowImageView->setHidden(clip);
    // The placeholder stays until the library answers, and remains when the lookup fails, since
    // the error block only writes to the log.
    o_.dataImageView->setImage(
        platform::Image::named(clip ? "local_video_holder" : "local_pic_holder"));
    std::weak_ptr<OVUserDataCell> weak = weakAs<OVUserDataCell>();
    library.assetForURL(
        model->filePath().value_or(""),
        [weak, lookup](std::shared_ptr<ALAsset> asset) {
            auto self = weak.lock();
            // Drops answers for a cell that is gone or has been filled again. If lookup 4 answers
            // after the cell moved on to 5, its thumbnail would otherwise appear on the wrong
            // record.
            if (!self || self->lookup_ != lookup) return;
            // A null asset means the library no longer holds the file, so the placeholder is
            // removed too and no time is shown.
            if (!asset) {
                self->o_.dataImageView->setImage(nullptr);
                self->o_.dateLabel->setText("");
                return;
            }
            self->o_.dataImageView->setImage(asset->aspectRatioThumbnail());
            // The time comes from the library's asset, not from the record, so it can only be set
            // here.
            self->o_.dateLabel->setText(platform::formatDate(asset->creationDate(), "HH:mm"));
        },
        [](const std::string& error) { platform::console("相册缩略图: " + error); });
}

void OVUserDataCell::setDeleting(bool deleting) {
    deleting_ = deleting;
    if (deleting) {
        o_.deleteButton->setUserInteractionEnabled(true);
        // Switching the mode leaves deleted_ alone, so on entry the mark shows the value it last
        // had.
        o_.deleteButton->setImage(
            platform::Image::named(deleted_ ? "location_selected.png" : "location_unselected.png"));
        return;
    }
    o_.deleteButton->setUserInteractionEnabled(false);
    // Without a record there is no type to choose an icon by, and the button keeps its image.
    if (!dataModel_) return;
    if (dataModel_->dataType() == OVUserDataModel::kClip)
        o_.deleteButton->setImage(platform::Image::named("local_video_icon"));
    else if (dataModel_->dataType() == OVUserDataModel::kSnapshot)
        o_.deleteButton->setImage(platform::Image::named("local_pic_icon"));
}

void OVUserDataCell::setDeleted(bool deleted) {
    // Ignored outside delete mode, where the button shows the type icon. When a row is filled,
    // setUserData or setDeleting has to turn the mode on before the mark is set.
    if (!deleting_) return;
    deleted_ = deleted;
    o_.deleteButton->setImage(
        platform::Image::named(deleted ? "location_selected.png" : "location_unselected.png"));
}

void OVUserDataCell::deleteButtonPressed() {
    if (!deleting_) return;
    // Toggled before the block runs, so the block receives the new state. Marks set through
    // setDeleted directly are not reported, which lets the screen restore them without hearing its
    // own change back.
    setDeleted(!deleted_);
    if (deleteBlock_) deleteBlock_(deleted_);
}

// ---- header

std::shared_ptr<OVUserDataTopView> OVUserDataTopView::viewFromXib() {
    registerLayouts();
    auto objects = platform::loadInterface("OVUserDataTopView", nullptr);
    // A width of exactly 320 takes the narrow header; 375 takes the wide one.
    const size_t index = platform::Screen::bounds().width() > 320 ? 1 : 0;
    // Covers an empty result as well as one too short for the wide header.
    if (objects.size() <= index) return nullptr;
    return std::dynamic_pointer_cast<OVUserDataTopView>(objects[index]);
}

OVUserDataTopView::OVUserDataTopView(bool wide)
    : platform::View(Rect(0, 0, platform::Screen::bounds().width(), wide ? 200 : 197)),
      wide_(wide) {}

// Counts on top, the collapsed title in the same place, the menu strip at the bottom.
void OVUserDataTopView::build() {
    auto self = sharedAs<platform::View>();
    const double w = platform::Screen::bounds().width();
    // The frames given here are starting values; the constraints below tie the parts together when
    // the header changes height.
    o_.menuView = add(self, std::make_shared<platform::View>(Rect(0, 0, w, kMenuHeight)));
    o_.menuView->setBackgroundColor(Color::white());
    o_.contentView = add(self, std::make_shared<platform::View>(Rect(0, 0, w, 150)));
    o_.titleLable = add(self, std::make_shared<platform::Label>(Rect(0, 20, w, 44)));
    o_.titleLable->setText("我的相册");
    o_.titleLable->setTextAlignment(platform::TextAlignment::Center);
    o_.titleLable->setTextColor(Color::white());
    o_.titleLable->setFont(platform::Font::boldSystem(17));
    // Starts invisible, because the counts occupy the same area; setHide swaps the two.
    o_.titleLable->setAlpha(0);
    rule(o_.menuView, LayoutAttribute::Left, self, LayoutAttribute::Left);
    rule(o_.menuView, LayoutAttribute::Bottom, self, LayoutAttribute::Bottom);
    fixed(o_.menuView, LayoutAttribute::Width, w);
    fixed(o_.menuView, LayoutAttribute::Height, kMenuHeight);
    rule(o_.contentView, LayoutAttribute::Left, self, LayoutAttribute::Left);
    rule(o_.contentView, LayoutAttribute::Top, self, LayoutAttribute::Top);
    // The content fills what is left above the menu, so a shrinking header squeezes the counts,
    // while the title keeps its 44 points and stays directly above the menu strip.
    rule(o_.contentView, LayoutAttribute::Bottom, o_.menuView, LayoutAttribute::Top);
    fixed(o_.contentView, LayoutAttribute::Width, w);
    rule(o_.titleLable, LayoutAttribute::Left, self, LayoutAttribute::Left);
    rule(o_.titleLable, LayoutAttribute::Bottom, o_.menuView, LayoutAttribute::Top);
    fixed(o_.titleLable, LayoutAttribute::Width, w);
    fixed(o_.titleLable, LayoutAttribute::Height, 44);

    // Needs an image from the start, because awakeFromNib takes that image and makes it resizable.
    o_.menuBackImageView =
        add(o_.menuView, std::make_shared<platform::ImageView>(flat(Color::white(), {})));
    platform::layout::pinEdges(o_.menuBackImageView, o_.menuView);
    auto line = add(o_.menuView, std::make_shared<platform::View>());
    line->setBackgroundColor(Color::rgb255(221, 221, 221));
    rule(line, LayoutAttribute::Left, o_.menuView, LayoutAttribute::Left);
    rule(line, LayoutAttribute::Bottom, o_.menuView, LayoutAttribute::Bottom);
    fixed(line, LayoutAttribute::Width, w);
    // Kept in an outlet so that awakeFromNib can thin the line to half a point.
    o_.lineWidthConstraint = fixed(line, LayoutAttribute::Height, 1);
    const char* titles[] = {"全部", "照片", "视频"};
    // Rounded down to whole points: 375 gives 125 each, while 320 gives 106 and leaves 2 points
    // free at the right.
    const double third = std::floor(w / 3);
    // The buttons belong to this view and hold their handlers, so a strong pointer in a handler
    // would form a cycle and keep the header alive.
    std::weak_ptr<OVUserDataTopView> weak = weakAs<OVUserDataTopView>();
    for (int i = 0; i < 3; ++i) {
        auto b = add(o_.menuView,
                     std::make_shared<platform::Button>(
                         platform::ButtonType::Custom, Rect(i * third, 0, third, kMenuHeight - 2)));
        b->setTitle(titles[i]);
        b->setTitleColor(Color::rgb255(102, 102, 102));
        b->setTitleColor(Color::rgb255(0, 177, 255), platform::ControlStateSelected);
        // The tag is the tab's position: 0 all, 1 pictures, 2 clips. The loader's data types are
        // numbered differently, with 2 for all, so the two must not be mixed.
        b->setTag(i);
        b->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control& c) {
            if (auto me = weak.lock())
                if (auto* button = dynamic_cast<platform::Button*>(&c))
                    me->menuButtonPressed(*button);
        });
        o_.menuButtonArray.push_back(b);
    }
    // The tab starts on all records.
    o_.menuButtonArray[0]->setSelected(true);
    // The chosen tab takes no touches; menuButtonPressed passes this state on to the next one.
    o_.menuButtonArray[0]->setUserInteractionEnabled(false);
    o_.tagView = add(o_.menuView, std::make_shared<platform::View>());
    o_.tagView->setBackgroundColor(Color::rgb255(0, 177, 255));
    // The left offset is the only thing that moves the marker: 0 for the first tab, later the x of
    // the button pressed.
    o_.tagLayout = rule(o_.tagView, LayoutAttribute::Left, o_.menuView, LayoutAttribute::Left, 0);
    rule(o_.tagView, LayoutAttribute::Bottom, o_.menuView, LayoutAttribute::Bottom);
    fixed(o_.tagView, LayoutAttribute::Width, third);
    fixed(o_.tagView, LayoutAttribute::Height, 2);

    // The day count, the number of saved items and the trash button.
    auto caption = [&](const char* text, double x) {
        auto l = add(o_.contentView, std::make_shared<platform::Label>(Rect(x, 118, w / 2, 16)));
        l->setText(text);
        l->setTextAlignment(platform::TextAlignment::Center);
        l->setFont(platform::Font::system(12));
        l->setTextColor(Color::white(1, 0.85));
    };
    const double numberSize = wide_ ? 40 : 34;
    o_.timeLabel = add(o_.contentView, std::make_shared<platform::Label>(Rect(0, 68, w / 2, 46)));
    o_.totalLabel =
        add(o_.contentView, std::make_shared<platform::Label>(Rect(w / 2, 68, w / 2, 46)));
    for (const auto& l : {o_.timeLabel, o_.totalLabel}) {
        l->setTextAlignment(platform::TextAlignment::Center);
        l->setFont(platform::Font::boldSystem(numberSize));
        l->setTextColor(Color::white());
        l->setText("0");
    }
    // Replaces the 0 set in the loop, since the day count never falls below 1 in daysSinceInstall
    // either.
    o_.timeLabel->setText("1");
    caption("陪伴天数", 0);
    caption("保存的截屏和录像", w / 2);
    o_.transhButton = add(
        o_.contentView,
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(w - 56, 28, 44, 28)));
    o_.transhButton->setImage(platform::Image::named("trash_white"));
    o_.transhButton->setTitleColor(Color::white());
    o_.transhButton->setBackgroundColor(Color::white(1, 0.2));
    o_.transhButton->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto me = weak.lock()) me->transhButtonPressed();
    });
    // Comes last, as it uses the line's constraint, the menu background, the trash button and the
    // day label made above.
    awakeFromNib();
}

void OVUserDataTopView::awakeFromNib() {
    setBackgroundColor(Color::clear());
    o_.lineWidthConstraint->setConstant(0.5);
    o_.menuBackImageView->setImage(o_.menuBackImageView->image()->resizable({0, 3, 0, 3}));
    o_.transhButton->setClipsToBounds(true);
    o_.transhButton->layer().cornerRadius = 2;
    o_.timeLabel->layer().shadowColor = Color::rgb255(255, 0, 0);
}

// Replaces both blocks at once. Either may be empty, since they are tested before they are called.
void OVUserDataTopView::setDeleteBlock(DeleteBlock deleteBlock, MenuBlock menuBlock) {
    deleteBlock_ = std::move(deleteBlock);
    menuBlock_ = std::move(menuBlock);
}

void OVUserDataTopView::setTotalNum(int64_t total) {
    o_.totalLabel->setText(std::to_string(total));
}

void OVUserDataTopView::setTime(const std::string& time, int64_t total) {
    o_.timeLabel->setText(time);
    o_.totalLabel->setText(std::to_string(total));
}

int64_t OVUserDataTopView::daysSinceInstall(double now) {
    auto& defaults = platform::UserDefaults::standard();
    // With no install date stored, today counts as the first day.
    if (!defaults.hasKey("AppInstallDate")) return 1;
    // Whole calendar days in the system time zone: a day with a summer-time change is
    // still one day, not 23 or 25 hours' worth of one.
    auto day = [](double t) -> std::optional<int64_t> {
        int y = 0;
        unsigned m = 0, d = 0;
        // The formatted text is read back to get the local calendar date, whatever the hour. A
        // text that does not give three numbers yields no day.
        if (std::sscanf(platform::formatDate(t, "yyyy-MM-dd").c_str(), "%d-%u-%u", &y, &m, &d) != 3)
            return std::nullopt;
        const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                              std::chrono::day(d)};
        if (!ymd.ok()) return std::nullopt;
        // A running day number, so that subtracting works across the ends of months and years.
        return int64_t(std::chrono::sys_days(ymd).time_since_epoch().count());
    };
    const auto installed = day(defaults.doubleForKey("AppInstallDate"));
    const auto today = day(now);
    if (!installed || !today) return 1;
    // The install day itself counts: installed late on the 1st and opened early on the 3rd gives 2
    // + 1 = 3.
    const int64_t days = *today - *installed + 1;
    // A clock set back before the install day still shows the first day.
    return std::max<int64_t>(1, days);
}

void OVUserDataTopView::updateTime() {
    std::weak_ptr<OVUserDataTopView> weak = weakAs<OVUserDataTopView>();
    // Taken before the work is queued, so a delay past midnight does not change the day that was
    // asked for.
    const double now = platform::wallNow();
    platform::dispatchGlobal([weak, now] {
        const int64_t days = daysSinceInstall(now);
        // The label is touched on the main thread only, and the weak pointer lets the header go
        // away while the count is under way.
        platform::dispatchMain([weak, days] {
            if (auto self = weak.lock()) self->o_.timeLabel->setText(std::to_string(days));
        });
    });
}

void OVUserDataTopView::setHide(bool hide) {
    hide_ = hide;
    o_.titleLable->setAlpha(hide ? 1 : 0);
    o_.contentView->setAlpha(hide ? 0 : 1);
}

void OVUserDataTopView::setDeleting(bool deleting) {
    // Setting the present state again does nothing. As deleting_ changes before the block runs, a
    // block that calls back with the same value does not start a loop.
    if (deleting == deleting_) return;
    deleting_ = deleting;
    if (deleting) {
        o_.transhButton->setImage(nullptr);
        o_.transhButton->setTitle("取消");
    } else {
        o_.transhButton->setImage(platform::Image::named("trash_white"));
        o_.transhButton->setTitle("");
    }
    // Runs for changes made by the screen's code as well as for taps on the button.
    if (deleteBlock_) deleteBlock_(deleting);
}

void OVUserDataTopView::transhButtonPressed() {
    setDeleting(!deleting_);
}

void OVUserDataTopView::menuButtonPressed(platform::Button& button) {
    if (button.isSelected()) return;
    // All tabs are reset first and the pressed one is set afterwards; the other way round, the
    // loop would clear the new choice.
    for (const auto& b : o_.menuButtonArray) {
        b->setUserInteractionEnabled(true);
        b->setSelected(false);
        b->setBackgroundColor(Color::clear());
    }
    button.setUserInteractionEnabled(false);
    button.setSelected(true);
    // The whole header ignores touches while the marker slides, so a second tab cannot be pressed
    // midway. The completion block turns them on again.
    setUserInteractionEnabled(false);
    std::weak_ptr<OVUserDataTopView> weak = weakAs<OVUserDataTopView>();
    const double x = button.frame().x();
    platform::View::animate(
        0.3,
        [this, x] {
            o_.tagLayout->setConstant(x);
            // Forces the layout inside the animation block; without it the new offset would take
            // effect at a later layout pass and the marker would jump instead of sliding.
            layoutIfNeeded();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->setUserInteractionEnabled(true);
        });
    // Called from here and not from the completion block, so loading the new tab is not tied to
    // the end of the slide.
    if (menuBlock_) menuBlock_(button.tag());
}

// ---- day header

std::shared_ptr<OVUserDataSection> OVUserDataSection::sectionFromXibAtIndexSection(int64_t index,
                                                                                   Block block) {
    registerLayouts();
    auto section = platform::loadLastFromInterface<OVUserDataSection>("OVUserDataSection", nullptr);
    if (!section) return nullptr;
    // The position is fixed when the header is made, and a tap reports this number even if the
    // sections have moved since.
    section->index_ = index;
    section->block_ = std::move(block);
    return section;
}

OVUserDataSection::OVUserDataSection()
    : platform::View(Rect(0, 0, platform::Screen::bounds().width(), 40)) {}

// A line above, the day on a bar at the left; the whole header is one button.
void OVUserDataSection::build() {
    auto self = sharedAs<platform::View>();
    const double w = bounds().width();
    setBackgroundColor(Color::clear());
    // Runs from the top edge down to y 12, where the day bar begins, and so links the bar to the
    // section above.
    o_.lineView = add(self, std::make_shared<platform::View>(Rect(20, 0, 1, 12)));
    o_.lineView->setBackgroundColor(Color::rgb255(204, 204, 204));
    o_.timeBarImageView = add(self, std::make_shared<platform::ImageView>(Rect(10, 12, 110, 24)));
    // Stretched from 60 to 110 points, the caps keep their 50 and the middle grows from 10 to 60.
    o_.timeBarImageView->setImage(flat(Color::rgb255(0, 177, 255), {})->resizable({0, 29, 0, 21}));
    o_.timeLabel = add(self, std::make_shared<platform::Label>(Rect(22, 12, 98, 24)));
    o_.timeLabel->setFont(platform::Font::system(13));
    o_.timeLabel->setTextColor(Color::white());
    // Added last and as large as the header, so it lies over the bar and the text and a tap
    // anywhere reaches it.
    o_.button = add(
        self, std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, w, 40)));
    std::weak_ptr<OVUserDataSection> weak = weakAs<OVUserDataSection>();
    o_.button->addTarget(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto me = weak.lock()) me->buttonPressed();
    });
}

void OVUserDataSection::setTime(const std::string& time) {
    time_ = time;
    o_.timeLabel->setText(time);
}

void OVUserDataSection::setFirstSection(bool first) {
    // The first day has no section above it to be linked with.
    o_.lineView->setHidden(first);
}

void OVUserDataSection::buttonPressed() {
    if (block_) block_(index_);
}
