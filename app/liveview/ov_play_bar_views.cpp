/*
 * Builds the button and drop-down views of a play bar in code and keeps their icons, titles and
 * colours in step with the chosen state. Two builders are registered by name; awakeFromNib loads
 * one with the view itself as owner, and the builder hands the controls it made back through
 * connect. Only then are the button and constraint members set, so code that uses them tests for
 * null first. On the bar button, the state setters store icons and titles in members, and
 * setImagesAndTitle copies them to the control. The drop-down reports a tap to its delegate as a
 * resolution code and marks a row only when told the current resolution.
 */
#include "app/liveview/ov_play_bar_views.h"

#include <mutex>

#include "app/foundation/ov_layout_rules.h"
#include "platform/ui/interface.h"

using ovlayout::fixed;
using ovlayout::rule;
using platform::Button;
using platform::Color;
using platform::ControlStateDisabled;
using platform::ControlStateHighlighted;
using platform::ControlStateNormal;
using platform::Image;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

// Channels are fractions of 255: 0.6823529411764706 is 174/255. Used for the selected row and for
// the pressed title of a bar button.
const Color kBlue = Color::rgba(0, 0.6823529411764706, 1.0, 1);
// 67/255 in each channel, the title colour of rows that are not selected.
const Color kGrey67 = Color::rgba(0.2627450980392157, 0.2627450980392157, 0.2627450980392157, 1);

// The content fills its host, pinned to the four edges.
void fill(const std::shared_ptr<platform::View>& host,
          const std::shared_ptr<platform::View>& content) {
    content->setFrame({{0, 0}, host->bounds().size});
    host->addSubview(content);
    for (auto a : {LayoutAttribute::Left, LayoutAttribute::Right, LayoutAttribute::Top,
                   LayoutAttribute::Bottom})
        rule(content, a, host, a);
}

// Both awakeFromNib methods call this, so the once flag keeps the registration to a single run.
// The builders make new controls each time they run, so views do not share buttons or constraints.
void registerInterfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVPlayBarBtnView", [](platform::Object* owner) {
            auto content = std::make_shared<platform::View>(Rect(0, 0, 60, 44));
            OVPlayBarBtnView::Outlets o;
            o.myBtn = std::make_shared<Button>(platform::ButtonType::Custom, Rect(0, 0, 60, 44));
            o.myLineImgV = std::make_shared<platform::ImageView>(Rect(0.5, 10, 0.5, 24));
            o.myLineImgV->setBackgroundColor(Color::white(1, 0.3));
            content->addSubview(o.myBtn);
            content->addSubview(o.myLineImgV);
            for (auto a : {LayoutAttribute::Left, LayoutAttribute::Right, LayoutAttribute::Top,
                           LayoutAttribute::Bottom})
                rule(o.myBtn, a, content, a);
            // Handed out as an outlet because setCurrentBtnState later moves the line to the other
            // edge through this constant.
            o.constraintImgLeadingSpace =
                rule(o.myLineImgV, LayoutAttribute::Left, content, LayoutAttribute::Left, 0.5);
            // Starts at 1; awakeFromNib narrows it to 0.5 once the outlet is connected.
            o.constraintImgWidth = fixed(o.myLineImgV, LayoutAttribute::Width, 1);
            rule(o.myLineImgV, LayoutAttribute::Top, content, LayoutAttribute::Top, 10);
            rule(o.myLineImgV, LayoutAttribute::Bottom, content, LayoutAttribute::Bottom, -10);
            // An owner of another type, or null, still gets the content back, but no outlets are
            // connected.
            if (auto* view = dynamic_cast<OVPlayBarBtnView*>(owner)) view->connect(o);
            return std::vector<std::shared_ptr<platform::Object>>{content};
        });
        platform::registerInterface("OVPlayHDSelectView", [](platform::Object* owner) {
            auto content = std::make_shared<platform::View>(Rect(0, 0, 80, 125));
            content->setBackgroundColor(Color::white());
            OVPlayHDSelectView::Outlets o;
            // Adds a full-width row 41 high. The top edge is left to the caller, since it is the
            // one rule that differs between rows.
            auto button = [&](const char* title) {
                auto b = std::make_shared<Button>(platform::ButtonType::Custom);
                b->setTitle(title);
                b->titleLabel()->setFont(platform::Font::system(14));
                content->addSubview(b);
                rule(b, LayoutAttribute::Left, content, LayoutAttribute::Left);
                rule(b, LayoutAttribute::Right, content, LayoutAttribute::Right);
                fixed(b, LayoutAttribute::Height, 41);
                return b;
            };
            o.btnChaoQing = button("超清");
            o.btnGaoQing = button("高清");
            o.btnLiuChang = button("流畅");
            // Rows are 41 high and start 42 apart, covering 0-41, 42-83 and 84-125. That leaves a
            // gap of 1 between them for the lines and ends at the content height of 125.
            rule(o.btnChaoQing, LayoutAttribute::Top, content, LayoutAttribute::Top, 0);
            rule(o.btnGaoQing, LayoutAttribute::Top, content, LayoutAttribute::Top, 42);
            rule(o.btnLiuChang, LayoutAttribute::Top, content, LayoutAttribute::Top, 84);
            std::shared_ptr<platform::LayoutConstraint> heights[2];
            for (int i = 0; i < 2; ++i) {
                auto line = std::make_shared<platform::ImageView>();
                line->setBackgroundColor(Color::rgb255(211, 211, 211));
                content->addSubview(line);
                rule(line, LayoutAttribute::Left, content, LayoutAttribute::Left);
                rule(line, LayoutAttribute::Right, content, LayoutAttribute::Right);
                // Places the lines in the gaps between rows: 41 for i = 0 and 83 for i = 1.
                // Changing the row height or spacing means changing this too.
                rule(line, LayoutAttribute::Top, content, LayoutAttribute::Top, 41 + 42.0 * i);
                heights[i] = fixed(line, LayoutAttribute::Height, 1);
            }
            o.constraintImgH = heights[0];
            o.constraintImgLineH = heights[1];
            auto* view = dynamic_cast<OVPlayHDSelectView*>(owner);
            if (view) {
                // The actions capture a plain pointer: the view holds its buttons by shared_ptr,
                // so a shared pointer here would close an ownership cycle. The view must therefore
                // be alive whenever one of these buttons fires.
                auto* raw = view;
                o.btnLiuChang->addAction(platform::ControlEventTouchUpInside,
                                         [raw] { raw->btnLiuChangClick(); });
                o.btnGaoQing->addAction(platform::ControlEventTouchUpInside,
                                        [raw] { raw->btnGaoQingClick(); });
                o.btnChaoQing->addAction(platform::ControlEventTouchUpInside,
                                         [raw] { raw->btnChaoQingClick(); });
                view->connect(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{content};
        });
    });
}

// Gives null when the list is empty or its first object is not a view; callers test for that
// before filling the host.
std::shared_ptr<platform::View> firstView(
    const std::vector<std::shared_ptr<platform::Object>>& objects) {
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<platform::View>(objects.front());
}

}  // namespace

// ---------------------------------------------------------------- bar button

OVPlayBarBtnView::OVPlayBarBtnView(const Rect& frame) : View(frame) {}

void OVPlayBarBtnView::connect(Outlets o) {
    myBtn_ = std::move(o.myBtn);
    myLineImgV_ = std::move(o.myLineImgV);
    constraintImgLeadingSpace_ = std::move(o.constraintImgLeadingSpace);
    constraintImgWidth_ = std::move(o.constraintImgWidth);
}

// The order matters: the names must be registered before the load, and the load must have
// connected the outlets before the line width and button are adjusted.
void OVPlayBarBtnView::awakeFromNib() {
    registerInterfaces();
    bcgView_ = firstView(platform::loadInterface("OVPlayBarBtnView", this));
    if (bcgView_) fill(sharedView(), bcgView_);
    if (constraintImgWidth_) constraintImgWidth_->setConstant(0.5);
    setBackgroundColor(Color::clear());
    if (myBtn_) myBtn_->setBackgroundColor(Color::clear());
}

// 0 means the outlet is not connected. Otherwise this is the last constant set: 0.5 from the
// builder, or the value chosen in setCurrentBtnState.
double OVPlayBarBtnView::lineLeadingSpace() const {
    return constraintImgLeadingSpace_ ? constraintImgLeadingSpace_->constant() : 0;
}

// The last two arguments are ignored: a quality button starts with the title "高清" and a sound
// button with the closed icons, until setBtnReslutionState or setBtnSoundState changes them. A
// state other than 0, 1 or 2 keeps the stored icons and title.
void OVPlayBarBtnView::setCurrentBtnState(int state, int imgVPosition, int, int) {
    if (state == 2) {
        btnIconNomal_ = Image::named("play_barBtn_zoomout");
        btnIconDisable_ = Image::named("play_barBtn_zoomout_dis");
        btnIconHighLight_ = Image::named("play_barBtn_zoomout_sel");
    } else if (state == 1) {
        setBtnSoundImageStateColse();
    } else if (state == 0) {
        btnIconNomal_ = Image::named("play_barBtn_show");
        btnIconDisable_ = Image::named("play_barBtn_show_dis");
        btnIconHighLight_ = Image::named("play_barBtn_show_sel");
        btnTileNomal_ = "高清";
        hasTitle_ = true;
    }
    // Position 1 puts the line at the right edge, any other value at the left. With a width of 60
    // the constant becomes 59.5. It is worked out from the width at the time of the call, so the
    // view needs its final size first.
    if (constraintImgLeadingSpace_)
        constraintImgLeadingSpace_->setConstant(imgVPosition == 1 ? bounds().width() - 0.5 : 0.5);
    btnTileColorNomal_ = Color::white();
    // Without a title the optional stays empty, and setImagesAndTitle then leaves the highlighted
    // title colour alone.
    if (hasTitle_) btnTileColorHighLight_ = kBlue;
    setImagesAndTitle();
}

void OVPlayBarBtnView::setImagesAndTitle() {
    if (!myBtn_) return;
    myBtn_->setImage(btnIconNomal_, ControlStateNormal);
    myBtn_->setImage(btnIconDisable_, ControlStateDisabled);
    myBtn_->setImage(btnIconHighLight_, ControlStateHighlighted);
    if (hasTitle_) {
        myBtn_->titleLabel()->setFont(platform::Font::system(14));
        myBtn_->setTitle(btnTileNomal_, ControlStateNormal);
        myBtn_->setTitleColor(btnTileColorNomal_, ControlStateNormal);
        if (btnTileColorHighLight_)
            myBtn_->setTitleColor(*btnTileColorHighLight_, ControlStateHighlighted);
    }
    myBtn_->setBackgroundImage(Image::named("play_barBtn_bcg_sel"), ControlStateHighlighted);
}

// The two icon setters only store images, so setImagesAndTitle must follow for the button to show
// them.
void OVPlayBarBtnView::setBtnSoundState(bool on) {
    if (on)
        setBtnSoundImageStateOpen();
    else
        setBtnSoundImageStateColse();
    setImagesAndTitle();
}

void OVPlayBarBtnView::setBtnSoundImageStateOpen() {
    btnIconNomal_ = Image::named("play_barBtn_sound_open");
    btnIconDisable_ = Image::named("play_barBtn_sound_open_dis");
    btnIconHighLight_ = Image::named("play_barBtn_sound_open_sel");
}

void OVPlayBarBtnView::setBtnSoundImageStateColse() {
    btnIconNomal_ = Image::named("play_barBtn_sound_close");
    btnIconDisable_ = Image::named("play_barBtn_sound_close_dis");
    btnIconHighLight_ = Image::named("play_barBtn_sound_close_sel");
}

// Takes the same codes the drop-down sends: 1, 3 and 0. Any other code empties the title. Only the
// normal title is pushed to the button; its font and colours come from setImagesAndTitle.
void OVPlayBarBtnView::setBtnReslutionState(int resolution) {
    switch (resolution) {
        case 1:
            btnTileNomal_ = "流畅";
            break;
        case 3:
            btnTileNomal_ = "高清";
            break;
        case 0:
            btnTileNomal_ = "超清";
            break;
        default:
            btnTileNomal_.clear();
            break;
    }
    // Makes later setImagesAndTitle calls apply the title as well, even if the button was not set
    // up with state 0.
    hasTitle_ = true;
    if (myBtn_) myBtn_->setTitle(btnTileNomal_, ControlStateNormal);
}

// ---------------------------------------------------------------- quality drop-down

OVPlayHDSelectView::OVPlayHDSelectView(const Rect& frame) : View(frame) {}

void OVPlayHDSelectView::connect(Outlets o) {
    btnLiuChang_ = std::move(o.btnLiuChang);
    btnGaoQing_ = std::move(o.btnGaoQing);
    btnChaoQing_ = std::move(o.btnChaoQing);
    constraintImgH_ = std::move(o.constraintImgH);
    constraintImgLineH_ = std::move(o.constraintImgLineH);
}

void OVPlayHDSelectView::awakeFromNib() {
    registerInterfaces();
    bcgView_ = firstView(platform::loadInterface("OVPlayHDSelectView", this));
    if (bcgView_) fill(sharedView(), bcgView_);
    if (constraintImgH_) constraintImgH_->setConstant(0.5);
    if (constraintImgLineH_) constraintImgLineH_->setConstant(0.5);
    for (const auto& b : {btnLiuChang_, btnGaoQing_, btnChaoQing_}) {
        if (!b) continue;
        b->setTitleColor(Color::white(), ControlStateHighlighted);
        // This grey and the "playerHDNomal" image are also what setCurrentStateWithResolution
        // restores on a row losing its selection, so the two places must agree.
        b->setTitleColor(kGrey67, ControlStateNormal);
        b->setImage(Image::named("playerHDNomal"), ControlStateNormal);
        b->setImage(Image::named("playerHDHilihgt"), ControlStateHighlighted);
        b->setBackgroundImage(Image::named("play_barBtn_bcg_sel"), ControlStateHighlighted);
    }
}

// Resets the old row before picking the new one, so at most one row is marked. Going from 3 to 1
// turns "高清" grey and then "流畅" blue; repeating the same code resets the row and marks it again.
void OVPlayHDSelectView::setCurrentStateWithResolution(int resolution) {
    if (currentSelBtn_) {
        currentSelBtn_->setTitleColor(kGrey67, ControlStateNormal);
        currentSelBtn_->setImage(Image::named("playerHDNomal"), ControlStateNormal);
    }
    switch (resolution) {
        case 3:
            currentSelBtn_ = btnGaoQing_;
            break;
        case 1:
            currentSelBtn_ = btnLiuChang_;
            break;
        case 0:
            currentSelBtn_ = btnChaoQing_;
            break;
        // An unknown code keeps the previous row, which is marked again below, so the selection
        // does not change.
        default:
            break;
    }
    // Still null if no known code has arrived yet or the buttons were not connected.
    if (!currentSelBtn_) return;
    currentSelBtn_->setTitleColor(kBlue, ControlStateNormal);
    currentSelBtn_->setImage(Image::named("playerHDSel"), ControlStateNormal);
}

// Only reports the choice, as do the other two click handlers; the marked row changes in
// setCurrentStateWithResolution.
void OVPlayHDSelectView::btnLiuChangClick() {
    if (delegate_) delegate_->playHDSelectResolution(1);
}
void OVPlayHDSelectView::btnGaoQingClick() {
    if (delegate_) delegate_->playHDSelectResolution(3);
}
void OVPlayHDSelectView::btnChaoQingClick() {
    if (delegate_) delegate_->playHDSelectResolution(0);
}

// ---------------------------------------------------------------- centred button

void OVPlayBaseBtn::layoutSubviews() {
    // The base layout runs first so that the centres set below have the last word over any
    // positions it gives the picture and title.
    Button::layoutSubviews();
    // Taken from bounds, not the frame, because subview centres are in the button's own
    // coordinates. A 60 by 44 button gives (30, 22).
    const platform::Point middle{bounds().width() / 2, bounds().height() / 2};
    titleLabel()->setTextAlignment(platform::TextAlignment::Center);
    imageView()->setCenter(middle);
    titleLabel()->setCenter(middle);
}
