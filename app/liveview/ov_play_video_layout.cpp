// The layout half of the live-view screen: its interface file, the 16:9 video area that
// can be panned in portrait, full-screen mode by turning the navigation view, the bars
// that hide themselves, the quality drop-down and the panning indicator.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/liveview/ov_play_indicators.h"
#include "app/liveview/ov_play_video_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/gesture.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/orientation.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using ovlayout::fixed;
using ovlayout::rule;
using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

// The sound, speed and quality row. The controls start 303 high, which leaves 259 for the pager
// above it.
constexpr double kBarRowHeight = 44;
// The first-play guide's words, centred this far above the middle of the video: over the
// player's retry button (80 points, 10 above the middle) and its spinner.
constexpr double kGuideAboveMiddle = 62;
const Color kBarColor = Color::rgba(0, 0, 0, 0.6);

template <class T, class... A>
std::shared_ptr<T> make(A&&... a) {
    return std::make_shared<T>(std::forward<A>(a)...);
}

// Built in code, not loaded from a nib, so awakeFromNib is called by hand. The frame is a start;
// the rules of the bar that holds the button decide its size.
std::shared_ptr<OVPlayBarBtnView> barButton() {
    auto b = make<OVPlayBarBtnView>(Rect(0, 0, 60, 44));
    b->awakeFromNib();
    return b;
}

// Starts transparent, since showOrHideHDView opens it by fading it in.
std::shared_ptr<OVPlayHDSelectView> dropDown() {
    auto d = make<OVPlayHDSelectView>(Rect(0, 0, 80, 44));
    d->awakeFromNib();
    d->setAlpha(0);
    return d;
}

std::shared_ptr<platform::Label> label(double size, Color color) {
    auto l = make<platform::Label>();
    l->setFont(platform::Font::system(size));
    l->setTextColor(color);
    l->setBackgroundColor(Color::clear());
    return l;
}

using Outlets = OVPlayVideoViewController::Outlets;
using ViewPtr = std::shared_ptr<platform::View>;

// Builds the bottom layer of the screen. The height of 300 is a start value:
// SetScrollViewConstrait writes the real sizes through the constraints stored in o, so those have
// to be kept there.
void buildVideoArea(Outlets& o, const ViewPtr& view, double W, platform::Object* owner) {
    // The video: a scroll view holding the drawing host and the cover / tip host.
    o.myScrollView = make<platform::ScrollView>(Rect(0, 0, W, 300));
    o.myScrollView->setBackgroundColor(Color::black());
    o.myScrollView->setShowsHorizontalScrollIndicator(false);
    o.myScrollView->setShowsVerticalScrollIndicator(false);
    // Without bouncing, the picture cannot be pulled past its edges to show the black behind it.
    o.myScrollView->setBounces(false);
    o.myScrollView->setMinimumZoomScale(1);
    o.myScrollView->setMaximumZoomScale(3);
    view->addSubview(o.myScrollView);
    rule(o.myScrollView, LayoutAttribute::Left, view, LayoutAttribute::Left);
    rule(o.myScrollView, LayoutAttribute::Right, view, LayoutAttribute::Right);
    o.constraintScrollTopSpace = fixed(o.myScrollView, LayoutAttribute::Top, 0);
    o.constraintScrollViewHeight = fixed(o.myScrollView, LayoutAttribute::Height, 300);
    // Two layers, so that zooming can scale the picture alone: viewForZoomingInScrollView names
    // this one, and the clear one above it keeps its size.
    o.playBackView = make<platform::View>(Rect(0, 0, W, 300));
    o.playBackView->setBackgroundColor(Color::black());
    o.containerSuperview = make<platform::View>(Rect(0, 0, W, 300));
    o.containerSuperview->setBackgroundColor(Color::clear());
    o.containerSuperview->setOpaque(false);
    for (const auto& v : {o.playBackView, o.containerSuperview}) {
        o.myScrollView->addSubview(v);
        fixed(v, LayoutAttribute::Left, 0);
        fixed(v, LayoutAttribute::Top, 0);
    }
    o.constraintPlaybackViewWidth = fixed(o.playBackView, LayoutAttribute::Width, W);
    o.constraintPlaybackViewHeight = fixed(o.playBackView, LayoutAttribute::Height, 300);
    o.constraintContainerViewW = fixed(o.containerSuperview, LayoutAttribute::Width, W);
    // The overlay takes its height from the picture host, which is why SetScrollViewConstrait sets
    // two widths but leaves this height alone.
    rule(o.containerSuperview, LayoutAttribute::Height, o.playBackView, LayoutAttribute::Height);
    // The view tree holds the recognizer and the controller holds the tree, so a strong reference
    // here would keep the controller alive for good. With no owner the pointer is empty and a
    // press does nothing.
    auto press = make<platform::LongPressGestureRecognizer>(
        [weak = std::weak_ptr<platform::Object>(owner ? owner->weak_from_this().lock() : nullptr)](
            platform::GestureRecognizer& g) {
            auto s = std::dynamic_pointer_cast<OVPlayVideoViewController>(weak.lock());
            if (s) s->myScrollViewPressed(g.state());
        });
    o.myScrollView->addGestureRecognizer(press);
}

// Needs buildVideoArea to have run, because the rules tie to the scroll view. The clock, recording
// box, panning arc and thumbnail go into the root view, so they hold still while the picture pans;
// the guide goes into the scroll view.
void buildIndicators(Outlets& o, const ViewPtr& view, double W) {
    // Over the video: the clock, the recording indicator, the panning indicator,
    // the thumbnail and the first-play guide.
    o.lblDate = label(12, Color::white());
    view->addSubview(o.lblDate);
    rule(o.lblDate, LayoutAttribute::Left, view, LayoutAttribute::Left, 8);
    rule(o.lblDate, LayoutAttribute::Bottom, o.myScrollView, LayoutAttribute::Bottom, -6);
    fixed(o.lblDate, LayoutAttribute::Width, 180);
    fixed(o.lblDate, LayoutAttribute::Height, 18);

    // This box has no outlet of its own; it can be reached as the superview of recordingRed or
    // recordingLbl.
    auto recording = make<platform::View>(Rect(0, 0, 84, 20));
    recording->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    recording->setAlpha(0);
    recording->setHidden(true);
    view->addSubview(recording);
    rule(recording, LayoutAttribute::Left, view, LayoutAttribute::Left, 8);
    // Kept because placeRecordingIndicator moves the box below the full-screen top bar.
    o.constraintRecordingTopSpace =
        rule(recording, LayoutAttribute::Top, o.myScrollView, LayoutAttribute::Top, 8);
    fixed(recording, LayoutAttribute::Width, 84);
    fixed(recording, LayoutAttribute::Height, 20);
    o.recordingRed = make<platform::ImageView>(platform::Image::named("player_red"));
    o.recordingRed->setFrame(Rect(6, 5, 10, 10));
    o.recordingLbl = label(12, Color::white());
    o.recordingLbl->setFrame(Rect(20, 0, 62, 20));
    o.recordingLbl->setText("00:00:00");
    recording->addSubview(o.recordingRed);
    recording->addSubview(o.recordingLbl);

    o.viewRote = make<platform::View>(Rect(0, 0, 86, 24));
    o.viewRote->setBackgroundColor(Color::clear());
    o.viewRote->setUserInteractionEnabled(false);
    view->addSubview(o.viewRote);
    rule(o.viewRote, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
    rule(o.viewRote, LayoutAttribute::Top, o.myScrollView, LayoutAttribute::Top, 4);
    fixed(o.viewRote, LayoutAttribute::Width, 86);
    fixed(o.viewRote, LayoutAttribute::Height, 24);
    o.roteIndicatorDotImg = make<platform::ImageView>(platform::Image::named("play_dot_blue"));
    // Centred at 43.1, 6 in the 86 by 24 box, which is where panningDotCenter puts the dot for a
    // video in its middle position. Changing the box or the dot means changing the numbers there
    // as well.
    o.roteIndicatorDotImg->setFrame(Rect(41.6, 4.5, 3, 3));
    o.viewRote->addSubview(o.roteIndicatorDotImg);

    o.viewImageThumBcg = make<platform::ImageView>();
    o.viewImageThumBcg->setBackgroundColor(Color::white());
    o.viewImageThum = make<platform::ImageView>();
    o.viewImageThum->setContentMode(platform::ContentMode::ScaleAspectFill);
    o.viewImageThum->setClipsToBounds(true);
    o.viewImageThum->setUserInteractionEnabled(true);
    // The backing comes first so the thumbnail lies on it. The backing is 68 by 40 at inset 8, the
    // thumbnail 64 by 36 at inset 10, which leaves a white edge of 2 points all round.
    for (const auto& v : {o.viewImageThumBcg, o.viewImageThum}) {
        const double inset = v == o.viewImageThum ? 10 : 8;
        v->setHidden(true);
        view->addSubview(v);
        rule(v, LayoutAttribute::Right, view, LayoutAttribute::Right, -inset);
        rule(v, LayoutAttribute::Bottom, o.myScrollView, LayoutAttribute::Bottom, -inset);
        fixed(v, LayoutAttribute::Width, 68 - 2 * (inset - 8));
        fixed(v, LayoutAttribute::Height, 40 - 2 * (inset - 8));
    }

    // The guide lies over the picture but under the overlay host, where the player puts the
    // cover and its tips: a failure tip and its retry button are never dimmed or covered by it.
    o.firstPlayIndicatorImgV = make<platform::ImageView>(Rect(0, 0, W, 300));
    o.firstPlayIndicatorImgV->setBackgroundColor(Color::rgba(0, 0, 0, 0.55));
    o.firstPlayIndicatorImgV->setHidden(true);
    auto guide = label(15, Color::white());
    guide->setText("左右滑动，查看更大范围");
    guide->setTextAlignment(platform::TextAlignment::Center);
    o.firstPlayIndicatorImgV->addSubview(guide);
    // Above the middle, where the player's tip puts its spinner, retry button and words:
    // the guide's words stay clear of them.
    rule(guide, LayoutAttribute::Left, o.firstPlayIndicatorImgV, LayoutAttribute::Left);
    rule(guide, LayoutAttribute::Width, o.firstPlayIndicatorImgV, LayoutAttribute::Width);
    fixed(guide, LayoutAttribute::Height, 24);
    rule(guide, LayoutAttribute::CenterY, o.firstPlayIndicatorImgV, LayoutAttribute::CenterY,
         -kGuideAboveMiddle);
    o.myScrollView->insertSubviewBelow(o.firstPlayIndicatorImgV, o.containerSuperview.get());
    // The guide follows the overlay's size and so spans the whole video, not just the visible
    // part. viewDidAppear centres the video, which brings the words to the middle of the screen.
    fixed(o.firstPlayIndicatorImgV, LayoutAttribute::Left, 0);
    fixed(o.firstPlayIndicatorImgV, LayoutAttribute::Top, 0);
    rule(o.firstPlayIndicatorImgV, LayoutAttribute::Width, o.containerSuperview,
         LayoutAttribute::Width);
    rule(o.firstPlayIndicatorImgV, LayoutAttribute::Height, o.containerSuperview,
         LayoutAttribute::Height);
}

void buildPager(Outlets& o, const ViewPtr& pagerHost, double W) {
    o.scrollViewSeting = make<platform::ScrollView>(Rect(0, 0, W, 259));
    // Fingers cannot turn the pages; scrollWhenMicClick does it by setting the offset.
    o.scrollViewSeting->setPagingEnabled(true);
    o.scrollViewSeting->setScrollEnabled(false);
    o.scrollViewSeting->setShowsHorizontalScrollIndicator(false);
    pagerHost->addSubview(o.scrollViewSeting);
    platform::layout::pinEdges(o.scrollViewSeting, pagerHost);
    o.btnScreenshot = make<OVPlayMediaBtn>(Rect(0, 0, 80, 80));
    o.btnTalk = make<OVPlayMediaBtn>(Rect(0, 0, 110, 110));
    o.btnRecord = make<OVPlayMediaBtn>(Rect(0, 0, 80, 80));
    for (const auto& b : {o.btnScreenshot, o.btnTalk, o.btnRecord})
        o.scrollViewSeting->addSubview(b);
    // Starts on the second page; viewDidLayoutSubviews centres it there once the real width is
    // known.
    o.setingSoundView = make<OVSoundView>(Rect(W, 0, 180, 60));
    o.scrollViewSeting->addSubview(o.setingSoundView);

    o.viewCommen = make<platform::View>(Rect(0, 0, W, 259));
    o.viewCommen->setBackgroundColor(Color::white());
    pagerHost->addSubview(o.viewCommen);
    platform::layout::pinEdges(o.viewCommen, pagerHost);
    o.btnCommenSnap = make<OVPlayMediaBtn>(Rect(0, 0, 150, 44));
    o.btnCommenRecord = make<OVPlayMediaBtn>(Rect(0, 0, 150, 44));
    o.btnCommenShare = make<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 150, 44));
    o.btnCommenShare->setTitle("分享");
    o.btnCommenShare->setTitleColor(Color::rgb255(67, 67, 67));
    for (const auto& b : std::vector<std::shared_ptr<platform::View>>{
             o.btnCommenSnap, o.btnCommenRecord, o.btnCommenShare})
        o.viewCommen->addSubview(b);

    // The portrait drop-down rises from the bar row: its bottom space is kept to
    // the pager host's bottom (the bar's top).
    o.viewHDChange = dropDown();
    pagerHost->addSubview(o.viewHDChange);
    rule(o.viewHDChange, LayoutAttribute::Right, pagerHost, LayoutAttribute::Right, -4);
    fixed(o.viewHDChange, LayoutAttribute::Width, 80);
    o.constraintViewHDHeight = fixed(o.viewHDChange, LayoutAttribute::Height, 44);
    // The pager host stands first in the equation, so a positive constant lifts the drop-down.
    // Closed, -45 lets it hang 45 points below the host, behind the bar row; open, 6 leaves it 6
    // points above the row.
    o.constraintViewHDBottomSpace = platform::LayoutConstraint::make(
        pagerHost, LayoutAttribute::Bottom, platform::LayoutRelation::Equal, o.viewHDChange,
        LayoutAttribute::Bottom, 1, -45);
}

void buildBarRow(Outlets& o, const ViewPtr& barRow) {
    o.btnSound = barButton();
    o.btnHDVideo = barButton();
    o.viewVbpsSmall = make<platform::View>(Rect(0, 0, 150, 30));
    o.viewVbpsSmall->setBackgroundColor(Color::rgb255(67, 67, 67));
    // Dots from 10 to 100, the figure from 100 to 148. The size given here also fixes the gauge's
    // 25 columns and 8 rows in its constructor.
    o.netProgressView = make<OVNetProgressView>(Rect(10, 0, 90, 30));
    o.lblAlert = label(12, Color::white());
    o.lblAlert->setFrame(Rect(100, 0, 48, 30));
    o.lblAlert->setText("0KB");
    o.viewVbpsSmall->addSubview(o.netProgressView);
    o.viewVbpsSmall->addSubview(o.lblAlert);
    // A thin line along the top of the row. It has to stay a direct child of the row, because
    // updateViewBoundsWhenWhenInterfaceChangeRole goes through its superview to hide the row.
    o.viewBottom = make<platform::View>();
    o.viewBottom->setBackgroundColor(Color::rgb255(211, 211, 211));
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
             o.btnSound, o.btnHDVideo, o.viewVbpsSmall, o.viewBottom})
        barRow->addSubview(v);
    rule(o.btnSound, LayoutAttribute::Left, barRow, LayoutAttribute::Left);
    rule(o.btnHDVideo, LayoutAttribute::Right, barRow, LayoutAttribute::Right);
    for (const auto& b : {o.btnSound, o.btnHDVideo}) {
        rule(b, LayoutAttribute::Top, barRow, LayoutAttribute::Top);
        rule(b, LayoutAttribute::Bottom, barRow, LayoutAttribute::Bottom);
        fixed(b, LayoutAttribute::Width, 60);
    }
    rule(o.viewVbpsSmall, LayoutAttribute::CenterX, barRow, LayoutAttribute::CenterX);
    rule(o.viewVbpsSmall, LayoutAttribute::CenterY, barRow, LayoutAttribute::CenterY);
    fixed(o.viewVbpsSmall, LayoutAttribute::Width, 150);
    fixed(o.viewVbpsSmall, LayoutAttribute::Height, 30);
    rule(o.viewBottom, LayoutAttribute::Left, barRow, LayoutAttribute::Left);
    rule(o.viewBottom, LayoutAttribute::Right, barRow, LayoutAttribute::Right);
    fixed(o.viewBottom, LayoutAttribute::Top, 0);
    fixed(o.viewBottom, LayoutAttribute::Height, 0.5);
}

void buildBottomBar(Outlets& o, const ViewPtr& view, double W) {
    // The portrait controls under the video: the pager (buttons, then the talk
    // meter one page to the right), the public camera's bar over it, and the bar
    // row with sound, speed and quality at the bottom.
    o.viewSeting = make<platform::View>(Rect(0, 300, W, 303));
    o.viewSeting->setBackgroundColor(Color::white());
    view->addSubview(o.viewSeting);
    rule(o.viewSeting, LayoutAttribute::Left, view, LayoutAttribute::Left);
    rule(o.viewSeting, LayoutAttribute::Right, view, LayoutAttribute::Right);
    rule(o.viewSeting, LayoutAttribute::Top, o.myScrollView, LayoutAttribute::Bottom);
    // SetScrollViewConstrait replaces this once, on its first run, with the height left under the
    // video.
    o.constraintViewSmalllH = fixed(o.viewSeting, LayoutAttribute::Height, 303);

    // Added before the bar row so that the row covers it: the closed drop-down hangs behind the
    // row and rises from there.
    auto pagerHost = make<platform::View>(Rect(0, 0, W, 259));
    pagerHost->setBackgroundColor(Color::clear());
    o.viewSeting->addSubview(pagerHost);
    auto barRow = make<platform::ImageView>();
    // Dark, so the bar buttons' white titles read on it.
    barRow->setBackgroundColor(Color::rgb255(51, 51, 51));
    // The sound and quality buttons lie in this image view, so it has to let touches reach them.
    barRow->setUserInteractionEnabled(true);
    o.viewSeting->addSubview(barRow);
    rule(barRow, LayoutAttribute::Left, o.viewSeting, LayoutAttribute::Left);
    rule(barRow, LayoutAttribute::Right, o.viewSeting, LayoutAttribute::Right);
    rule(barRow, LayoutAttribute::Bottom, o.viewSeting, LayoutAttribute::Bottom);
    o.constraintViewSetingBcgImgH = fixed(barRow, LayoutAttribute::Height, kBarRowHeight);
    rule(pagerHost, LayoutAttribute::Left, o.viewSeting, LayoutAttribute::Left);
    rule(pagerHost, LayoutAttribute::Right, o.viewSeting, LayoutAttribute::Right);
    rule(pagerHost, LayoutAttribute::Top, o.viewSeting, LayoutAttribute::Top);
    // The pager host gets whatever height the bar row leaves.
    rule(pagerHost, LayoutAttribute::Bottom, barRow, LayoutAttribute::Top);
    buildPager(o, pagerHost, W);
    buildBarRow(o, barRow);
}

void buildTopBar(Outlets& o, const ViewPtr& view, double W) {
    // Full screen: the top bar and its drop-down.
    o.viewTopBar = make<platform::View>(Rect(0, 0, W, 44));
    o.viewTopBar->setBackgroundColor(kBarColor);
    o.viewTopBar->setHidden(true);
    view->addSubview(o.viewTopBar);
    rule(o.viewTopBar, LayoutAttribute::Left, view, LayoutAttribute::Left);
    rule(o.viewTopBar, LayoutAttribute::Right, view, LayoutAttribute::Right);
    // Parked out of sight: 44 above the edge with a height of 40.
    // hide_Show_topAndBottomControllView slides it to 0.
    o.constraintViewTopBarTopSpace = fixed(o.viewTopBar, LayoutAttribute::Top, -44);
    o.constraintTopBarH = fixed(o.viewTopBar, LayoutAttribute::Height, 40);
    o.fullBtnBack = make<platform::Button>(platform::ButtonType::Custom, Rect(0, 0, 44, 44));
    o.fullBtnBack->setImage(platform::Image::named("back_bar"));
    o.fullLblTitle = label(16, Color::white());
    o.fullBtnVolume = barButton();
    o.fullBtnHDVideo = barButton();
    o.fullBtnZoomout = barButton();
    o.viewVbps = make<platform::View>(Rect(0, 0, 53, 24));
    o.viewVbps->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
    o.viewVbps->setHidden(true);
    o.lblVbpsBar = label(12, Color::white());
    o.lblVbpsBar->setTextAlignment(platform::TextAlignment::Center);
    o.lblVbpsBar->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                      platform::AutoresizingFlexibleHeight);
    o.lblVbpsBar->setFrame(Rect(0, 0, 53, 24));
    o.lblVbpsBar->setText("0KB");
    o.viewVbps->addSubview(o.lblVbpsBar);
    // Right to left, each after the one it is placed against: one layout pass then puts the
    // whole row at the bar's new width when the screen turns.
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
             o.fullBtnBack, o.fullLblTitle, o.fullBtnZoomout, o.fullBtnHDVideo, o.fullBtnVolume,
             o.viewVbps})
        o.viewTopBar->addSubview(v);
    rule(o.fullBtnBack, LayoutAttribute::Left, o.viewTopBar, LayoutAttribute::Left);
    rule(o.fullLblTitle, LayoutAttribute::Left, o.fullBtnBack, LayoutAttribute::Right);
    fixed(o.fullLblTitle, LayoutAttribute::Width, 200);
    rule(o.fullBtnZoomout, LayoutAttribute::Right, o.viewTopBar, LayoutAttribute::Right);
    rule(o.fullBtnHDVideo, LayoutAttribute::Right, o.fullBtnZoomout, LayoutAttribute::Left);
    rule(o.fullBtnVolume, LayoutAttribute::Right, o.fullBtnHDVideo, LayoutAttribute::Left);
    rule(o.viewVbps, LayoutAttribute::Right, o.fullBtnVolume, LayoutAttribute::Left, -8);
    rule(o.viewVbps, LayoutAttribute::CenterY, o.viewTopBar, LayoutAttribute::CenterY);
    fixed(o.viewVbps, LayoutAttribute::Height, 24);
    o.constraintVbpsViewW = fixed(o.viewVbps, LayoutAttribute::Width, 53);
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
             o.fullBtnBack, o.fullLblTitle, o.fullBtnVolume, o.fullBtnHDVideo, o.fullBtnZoomout}) {
        rule(v, LayoutAttribute::Top, o.viewTopBar, LayoutAttribute::Top);
        rule(v, LayoutAttribute::Bottom, o.viewTopBar, LayoutAttribute::Bottom);
        // The title already has its width of 200; a second width rule would conflict with it.
        if (v != o.fullLblTitle) fixed(v, LayoutAttribute::Width, v == o.fullBtnBack ? 44 : 60);
    }

    o.viewHDChangeFull = dropDown();
    view->addSubview(o.viewHDChangeFull);
    o.viewHDChangeFull->setHidden(true);
    rule(o.viewHDChangeFull, LayoutAttribute::CenterX, o.fullBtnHDVideo, LayoutAttribute::CenterX);
    fixed(o.viewHDChangeFull, LayoutAttribute::Width, 80);
    o.constraintViewHDfullHeight = fixed(o.viewHDChangeFull, LayoutAttribute::Height, 39);
    // With the bar at 0 to 40, the closed drop-down spans -5 to 34; the open one, at 6 and 125
    // high, spans 46 to 171.
    o.constraintViewHDfullTopSpace =
        rule(o.viewHDChangeFull, LayoutAttribute::Top, o.viewTopBar, LayoutAttribute::Bottom, -45);
}

void buildFullScreenBar(Outlets& o, const ViewPtr& view) {
    // Full screen: the bottom bar and the talk meter.
    o.viewBottomBar = make<platform::View>(Rect(0, 0, 300, 62));
    o.viewBottomBar->setBackgroundColor(Color::clear());
    o.viewBottomBar->setHidden(true);
    view->addSubview(o.viewBottomBar);
    rule(o.viewBottomBar, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
    fixed(o.viewBottomBar, LayoutAttribute::Width, 300);
    fixed(o.viewBottomBar, LayoutAttribute::Height, 62);
    // The view stands first here as well: -70 puts the bar's bottom 70 below the screen's, and at
    // 62 high it is wholly out of sight. Showing it sets 8, a gap above the edge.
    o.constraintBottomBarBottomSpace = platform::LayoutConstraint::make(
        view, LayoutAttribute::Bottom, platform::LayoutRelation::Equal, o.viewBottomBar,
        LayoutAttribute::Bottom, 1, -70);
    // Three buttons of 90 with gaps of 15 fill the 300 exactly. The public camera's pair has 20
    // around and between its buttons of 120.
    o.fullBtnSnaps = make<OVPlayMediaBtn>(Rect(0, 6, 90, 50));
    o.fullBtnMic = make<OVPlayMediaBtn>(Rect(105, 6, 90, 50));
    o.fullBtnVideo = make<OVPlayMediaBtn>(Rect(210, 6, 90, 50));
    o.viewCommenFull = make<platform::View>(Rect(0, 0, 300, 62));
    o.viewCommenFull->setBackgroundColor(Color::clear());
    o.fullBtnCommenSnap = make<OVPlayMediaBtn>(Rect(20, 9, 120, 44));
    o.fullBtnCommenRecord = make<OVPlayMediaBtn>(Rect(160, 9, 120, 44));
    o.viewCommenFull->addSubview(o.fullBtnCommenSnap);
    o.viewCommenFull->addSubview(o.fullBtnCommenRecord);
    for (const auto& v : std::vector<std::shared_ptr<platform::View>>{
             o.fullBtnSnaps, o.fullBtnMic, o.fullBtnVideo, o.viewCommenFull})
        o.viewBottomBar->addSubview(v);

    // Lies in the root view, so sliding or hiding the bars leaves the meter where it is.
    o.viewMicSound = make<OVSoundView>(Rect(0, 0, 180, 60));
    o.viewMicSound->setHidden(true);
    view->addSubview(o.viewMicSound);
    rule(o.viewMicSound, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
    rule(o.viewMicSound, LayoutAttribute::CenterY, view, LayoutAttribute::CenterY);
    fixed(o.viewMicSound, LayoutAttribute::Width, 180);
    fixed(o.viewMicSound, LayoutAttribute::Height, 60);
}

}  // namespace

std::shared_ptr<CorvanePlayerDelegate> makePlayerDelegateProxy(
    std::weak_ptr<OVPlayVideoViewController> screen);  // ov_play_video_view_controller.cpp

void registerPlayVideoInterface() {
    // Repeated calls register once, also from several threads. The builder makes a fresh set of
    // views whenever it runs.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVPlayVideoViewController", [](platform::Object* owner) {
            const Rect screen = platform::Screen::bounds();
            const double W = screen.width();
            // Filled step by step. The order matters beyond stacking: the indicators and the
            // controls tie their rules to o.myScrollView, which is null until buildVideoArea has
            // made it.
            OVPlayVideoViewController::Outlets o;
            auto view = make<platform::View>(screen);
            view->setBackgroundColor(Color::rgb255(236, 236, 236));
            // In the order the views stack, bottom first.
            buildVideoArea(o, view, W, owner);
            buildIndicators(o, view, W);
            buildBottomBar(o, view, W);
            buildTopBar(o, view, W);
            buildFullScreenBar(o, view);

            // The outlets go to a controller of this class; another owner, or none, gets the view
            // alone.
            if (auto* s = dynamic_cast<OVPlayVideoViewController*>(owner)) {
                s->setView(view);
                s->connect(std::move(o));
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

// ---------------------------------------------------------------- video area

void OVPlayVideoViewController::SetScrollViewConstrait() {
    // Sizes the video for the present mode and runs again whenever the interface turns. W and H
    // are the screen's sides in points, pixels over scale: 750 by 1334 at scale 2 gives 375 by
    // 667.
    const auto mode = platform::Screen::currentModeSize();
    const double scale = platform::Screen::scale();
    const double W = mode.width / scale, H = mode.height / scale;
    const Rect screen = platform::Screen::bounds();
    double w, h;
    if (isScreen(640, 960)) {
        // 16:9 from the width, 0.0625 * 9 being 9/16: on a 320 by 480 point screen the video is
        // 320 by 180, or 480 by 270 in full screen. It is as wide as the screen, so there is
        // nothing to pan.
        w = isFullPlay_ ? screen.height() : screen.width();
        h = w * 0.0625 * 9;
    } else {
        // 16:9 from the height. In portrait a width of 375 gives 300 high and 533.3 wide, so 158.3
        // points lie off screen and can be panned. In full screen it gives 666.7 by 375, which
        // about fills the longer side of 667.
        h = isFullPlay_ ? W : W * 0.8;
        w = h / 9 * 16;
    }
    // Runs once, because h changes in full screen while the portrait controls must keep their
    // height; the first call has to come in portrait. With a navigation bar of 44, 667 - 300 - 44
    // - 20 gives the 303 that buildBottomBar starts with.
    if (!isHadSetSmallViewH_) {
        isHadSetSmallViewH_ = true;
        if (o_.constraintViewSmalllH)
            o_.constraintViewSmalllH->setConstant(H - h - platform::NavigationBar::kHeight - 20);
    }
    // Centres the video on the shorter side in full screen: at 320 by 480 it is 270 high, so (320
    // - 270) / 2 = 25.
    if (o_.constraintScrollTopSpace)
        o_.constraintScrollTopSpace->setConstant(isFullPlay_ ? (W - H * 9 * 0.0625) * 0.5 : 0);
    for (const auto& c : {o_.constraintScrollViewHeight, o_.constraintPlaybackViewHeight})
        if (c) c->setConstant(h);
    for (const auto& c : {o_.constraintPlaybackViewWidth, o_.constraintContainerViewW})
        if (c) c->setConstant(w);
    // Comes after the top space above, which it reads.
    placeRecordingIndicator();
    if (auto& scroll = o_.myScrollView) {
        scroll->setContentSize({w, h});
        // Keep the offset inside the new content: a pan from portrait would otherwise leave
        // a black strip beside the full-screen video.
        const double visible = isFullPlay_ ? screen.height() : screen.width();
        // Zero when the video is no wider than the screen. A portrait offset of 79 goes back to 0
        // in full screen, where 666.7 - 667 is below zero.
        const double maxX = std::max(0.0, w - visible);
        if (scroll->contentOffset().x > maxX) scroll->setContentOffset({maxX, 0}, false);
    }
    const Rect frame{{0, 0}, {w, h}};
    // First run: the shared player gets its hosts, the thumbnail if there is one, and a delegate
    // made from a weak pointer to this controller. The gestures belong in this branch too, since
    // adding them on each turn would make one tap count several times.
    if (!player_) {
        player_ = &CorvanePlayer::sharedCorvanePlayer();
        playerDelegate_ = makePlayerDelegateProxy(weakAs<OVPlayVideoViewController>());
        player_->setPlayGLView(o_.playBackView, o_.containerSuperview, frame,
                               currentDeviceInfo_ ? currentDeviceInfo_->thumbnail() : nullptr,
                               playerDelegate_);
        addGestureOnScrollView();
    }
    player_->setPlayGLViewFrame(frame);
}

void OVPlayVideoViewController::addGestureOnScrollView() {
    // Weak for the same reason as in the press handler: the views hold the recognizers and this
    // controller holds the views.
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    view()->addGestureRecognizer(
        make<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) s->myScrollViewTaped();
        }));
    if (o_.viewImageThum)
        o_.viewImageThum->addGestureRecognizer(
            make<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
                if (auto s = weak.lock()) s->thumImageViewTapped();
            }));
}

void OVPlayVideoViewController::viewDidLayoutSubviews() {
    OVBaseViewController::viewDidLayoutSubviews();
    // The pager's two pages: the three buttons, then the talk meter. The pager sits two
    // levels down, so it takes its size for this pass before the buttons are placed by it.
    if (o_.viewSeting) o_.viewSeting->layoutIfNeeded();
    if (auto& pager = o_.scrollViewSeting) {
        const double pw = pager->bounds().width(), ph = pager->bounds().height();
        // Two pages wide. At a page width of 375 the buttons are centred at 67.5, 187.5 and 307.5,
        // and the meter at 562.5.
        pager->setContentSize({2 * pw, ph});
        const double cy = ph / 2;
        if (o_.btnTalk) o_.btnTalk->setCenter({pw / 2, cy});
        if (o_.btnScreenshot) o_.btnScreenshot->setCenter({pw / 2 - 120, cy});
        if (o_.btnRecord) o_.btnRecord->setCenter({pw / 2 + 120, cy});
        if (o_.setingSoundView) o_.setingSoundView->setCenter({pw + pw / 2, cy});
    }
    if (o_.viewCommen) {
        const double cw = o_.viewCommen->bounds().width();
        // Rows of 44 every 60 points, at 30, 90 and 150. A null button is skipped without using up
        // a row.
        double y = 30;
        for (const auto& b : std::vector<std::shared_ptr<platform::View>>{
                 o_.btnCommenSnap, o_.btnCommenRecord, o_.btnCommenShare}) {
            if (!b) continue;
            b->setFrame({{(cw - 220) / 2, y}, {220, 44}});
            y += 60;
        }
    }
}

void OVPlayVideoViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (auto& scroll = o_.myScrollView) {
        // Shows the middle of the video: (533.3 - 375) / 2 = 79.2. A video narrower than the
        // screen would give a negative offset, so that becomes 0. It happens on every appearance,
        // so an earlier pan is lost.
        const double x = (scroll->contentSize().width - scroll->bounds().width()) * 0.5;
        scroll->setContentOffset({x < 0 ? 0 : x, 0}, false);
    }
    // Done once. Until then drawRect stops at its shouldBeginDraw_ check. With 8 rows, the maximum
    // of 140 makes a row stand for 17.
    if (auto& gauge = o_.netProgressView; gauge && !gauge->shouldBeginDraw()) {
        gauge->setShouldBeginDraw(true);
        gauge->setNeedsDisplay();
        gauge->setMaxValue(140);
    }
}

void OVPlayVideoViewController::viewDidDisappear(bool animated) {
    OVBaseViewController::viewDidDisappear(animated);
    // A zoom does not carry over to the next appearance.
    if (o_.myScrollView) o_.myScrollView->setZoomScale(1.0);
}

// ---------------------------------------------------------------- full screen

void OVPlayVideoViewController::playFullScren() {
    // The way into full screen is refused while talking. isFullPlay_ has to be set before the
    // update, since the methods it runs read it.
    if ((player_ && player_->isTalking()) || isFullPlay_) return;
    isFullPlay_ = true;
    updateViewBoundsWhenWhenInterfaceChangeRole(std::numbers::pi / 2);
}

void OVPlayVideoViewController::playSmallScreen() {
    // Unlike the way in, this is allowed while talking.
    if (!isFullPlay_) return;
    isFullPlay_ = false;
    updateViewBoundsWhenWhenInterfaceChangeRole(0);
}

void OVPlayVideoViewController::deviceOrientationDidChange(const platform::Notification&) {
    // Turning the device while talking is ignored, and nothing here remembers the missed turn.
    if (player_ && player_->isTalking()) return;
    // isFullPlay_ is not compared first, so going from one landscape side to the other still turns
    // the view, by half a circle. Other positions fall to the default and change nothing.
    switch (platform::Device::current().orientation()) {
        case platform::DeviceOrientation::LandscapeLeft:
            isFullPlay_ = true;
            updateViewBoundsWhenWhenInterfaceChangeRole(std::numbers::pi / 2);
            break;
        case platform::DeviceOrientation::LandscapeRight:
            isFullPlay_ = true;
            updateViewBoundsWhenWhenInterfaceChangeRole(-std::numbers::pi / 2);
            break;
        case platform::DeviceOrientation::Portrait:
        case platform::DeviceOrientation::PortraitUpsideDown:
            isFullPlay_ = false;
            updateViewBoundsWhenWhenInterfaceChangeRole(0);
            break;
        default:
            break;
    }
}

// Turns the interface by rotating the navigation view, then brings bars, hidden views and video
// size in line with isFullPlay_, which the caller has set. The hide timer comes last because it
// checks the flag that hide_Show_topAndBottomControllView flips.
void OVPlayVideoViewController::updateViewBoundsWhenWhenInterfaceChangeRole(double angle) {
    const Rect screen = platform::Screen::bounds();
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    if (auto* nav = navigationController()) {
        platform::View* navView = nav->view();
        const bool full = isFullPlay_;
        platform::View::animate(
            0.3,
            [navView, screen, full, angle] {
                // Width and height are swapped before the turn: bounds of 667 by 375 rotated by a
                // quarter circle cover the 375 by 667 screen.
                navView->setBounds(full ? Rect{0, 0, screen.height(), screen.width()}
                                        : Rect{0, 0, screen.width(), screen.height()});
                navView->setTransform(platform::AffineTransform::rotation(angle));
            },
            [weak](bool) {
                // The dot is placed again once the animation is over, as the scroll view's size
                // may have changed with it.
                auto s = weak.lock();
                if (s && s->o_.myScrollView) s->scrollViewDidScroll(*s->o_.myScrollView);
            });
    }
    updateBars();
    // The flag tells what the next toggle does, so it is set to the wanted state and the call
    // right after applies it.
    isBarsShouldShow_ = isFullPlay_;
    hide_Show_topAndBottomControllView();
    if (isScreen(640, 960) && o_.viewBottom && o_.viewBottom->superview())
        o_.viewBottom->superview()->setHidden(isFullPlay_);
    hideSubviewsWhenRote();
    SetScrollViewConstrait();
    closeToolBar3SecondAfter();
}

void OVPlayVideoViewController::updateBars() {
    platform::Application::shared().setStatusBarHidden(isFullPlay_);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(isFullPlay_, false);
}

void OVPlayVideoViewController::hideSubviewsWhenRote() {
    // On a 640 by 960 screen the portrait video is no wider than the screen, so the panning arc is
    // of no use there.
    if (o_.viewRote) o_.viewRote->setHidden(isFullPlay_ || isScreen(640, 960));
    for (const auto& v :
         std::vector<std::shared_ptr<platform::View>>{o_.viewSeting, o_.viewHDChange})
        if (v) v->setHidden(isFullPlay_);
    for (const auto& v :
         std::vector<std::shared_ptr<platform::View>>{o_.viewHDChangeFull, o_.viewVbps})
        if (v) v->setHidden(!isFullPlay_);
    if (o_.myScrollView) scrollViewDidScroll(*o_.myScrollView);
}

void OVPlayVideoViewController::hide_Show_topAndBottomControllView() {
    // Copied because the flag is flipped at the end, while the block has to work with the state
    // from before.
    const bool show = isBarsShouldShow_;
    const bool talking = player_ && player_->isTalking();
    const bool full = isFullPlay_;
    auto& o = o_;
    platform::View::animate(0.3, [this, &o, show, talking, full] {
        if (o.constraintViewTopBarTopSpace)
            o.constraintViewTopBarTopSpace->setConstant(show ? 0 : -44);
        // The talk button lies in the bottom bar, so that bar stays put while talking; the top bar
        // still moves.
        if (!talking && o.constraintBottomBarBottomSpace)
            o.constraintBottomBarBottomSpace->setConstant(show ? 8 : -70);
        if (o.viewTopBar) o.viewTopBar->setHidden(!full);
        if (o.viewBottomBar) o.viewBottomBar->setHidden(!full);
        placeRecordingIndicator();
    });
    // From here on the flag means the opposite: with the bars in it is false, and the next call
    // takes them out.
    isBarsShouldShow_ = !isBarsShouldShow_;
}

void OVPlayVideoViewController::placeRecordingIndicator() {
    constexpr double kInset = 8;
    auto& top = o_.constraintRecordingTopSpace;
    if (!top) return;
    double space = kInset;
    // In full screen the top bar lies over the video's top edge: while it is in, the
    // indicator moves under it with the bar, so the running time is never behind it.
    if (isFullPlay_ && o_.constraintViewTopBarTopSpace && o_.constraintTopBarH) {
        // Bar in: 0 + 40 - 0 + 8 = 48. Bar out: -44 + 40 = -4, and the resulting 4 loses to the
        // inset of 8. With the video 25 down, as on a 320 by 480 screen, bar in gives 23.
        const double barBottom =
            o_.constraintViewTopBarTopSpace->constant() + o_.constraintTopBarH->constant();
        const double videoTop =
            o_.constraintScrollTopSpace ? o_.constraintScrollTopSpace->constant() : 0;
        space = std::max(space, barBottom - videoTop + kInset);
    }
    top->setConstant(space);
}

void OVPlayVideoViewController::closeToolBar3SecondAfter() {
    // At most one hide is pending; a new call starts the three seconds afresh.
    barsHide_.cancel();
    // A true isBarsShouldShow_ means the bars are out already, and a toggle would bring them in.
    // An open drop-down keeps them in until showOrHideHDView closes it and calls this again.
    if (!isFullPlay_ || isBarsShouldShow_ || videoQualityDropdownShow_) return;
    std::weak_ptr<OVPlayVideoViewController> weak = sharedAs<OVPlayVideoViewController>();
    barsHide_ = platform::mainQueue().after(3.0, [weak] {
        if (auto s = weak.lock()) s->hide_Show_topAndBottomControllView();
    });
}

void OVPlayVideoViewController::myScrollViewTaped() {
    hideIndecatorImageView();
    // An open drop-down takes the tap and closes. Otherwise a portrait tap stops or restarts
    // panning by compass, and a full-screen tap toggles the bars and restarts their timer.
    if (videoQualityDropdownShow_) {
        showOrHideHDView();
    } else if (!isFullPlay_) {
        isNeedScroll_ = !isNeedScroll_;
    } else {
        hide_Show_topAndBottomControllView();
        closeToolBar3SecondAfter();
    }
}

void OVPlayVideoViewController::myScrollViewPressed(platform::GestureState state) {
    // Panning by compass rests while the finger is down. Letting go turns it on, even if a tap had
    // turned it off before.
    if (state == platform::GestureState::Began) isNeedScroll_ = false;
    if (state == platform::GestureState::Ended || state == platform::GestureState::Cancelled)
        isNeedScroll_ = true;
}

// ---------------------------------------------------------------- quality drop-down

void OVPlayVideoViewController::showOrHideHDView() {
    videoQualityDropdownShow_ = !videoQualityDropdownShow_;
    const bool open = videoQualityDropdownShow_;
    // Settles layout still pending, so the animation moves just what changes below.
    for (const auto& d : {o_.viewHDChange, o_.viewHDChangeFull})
        if (d) d->layoutIfNeeded();
    auto& o = o_;
    platform::View* root = view();
    // Both drop-downs get the same state; hideSubviewsWhenRote hides the one that does not fit the
    // mode. New constants show at the next layout, so layoutIfNeeded runs inside the block to make
    // the move part of the animation.
    platform::View::animate(0.3, [&o, open, root] {
        if (o.viewHDChange) o.viewHDChange->setAlpha(open ? 1 : 0);
        if (o.constraintViewHDHeight) o.constraintViewHDHeight->setConstant(open ? 125 : 44);
        if (o.constraintViewHDBottomSpace)
            o.constraintViewHDBottomSpace->setConstant(open ? 6 : -45);
        if (o.constraintViewHDfullHeight)
            o.constraintViewHDfullHeight->setConstant(open ? 125 : 39);
        if (o.constraintViewHDfullTopSpace)
            o.constraintViewHDfullTopSpace->setConstant(open ? 6 : -45);
        if (o.viewHDChangeFull) o.viewHDChangeFull->setAlpha(open ? 1 : 0);
        root->layoutIfNeeded();
    });
    // Opening cancels the pending hide, closing starts it anew.
    closeToolBar3SecondAfter();
}

void OVPlayVideoViewController::videoPressed() {
    if (!videoQualityDropdownShow_) return;
    videoQualityDropdownShow_ = false;
    // The block keeps its own reference, so the view lasts until the block is done with it.
    auto d = o_.viewHDChange;
    platform::View::animate(0.5, [d] {
        if (d) d->setAlpha(0);
    });
}

void OVPlayVideoViewController::scrollWhenMicClick(bool toMeter) {
    if (!o_.scrollViewSeting) return;
    // One page width to the right is the talk meter, 0 the buttons.
    o_.scrollViewSeting->setContentOffset({toMeter ? o_.scrollViewSeting->bounds().width() : 0, 0},
                                          false);
}

// ---------------------------------------------------------------- panning indicator

platform::View* OVPlayVideoViewController::viewForZoomingInScrollView(platform::ScrollView&) {
    // Just the picture scales; the overlay and the guide in the same scroll view do not.
    return o_.playBackView.get();
}

// Maps the pan to a point on an arc of radius 32.5 inside viewRote. The horizontal part p runs
// from 0 at the left end to kSpan at the right. At the middle, 79.2 of 158.3, p is 18.64 and the
// dot's centre is 43.14, 6. At either end it lies lower, at about y 11.4.
platform::Point OVPlayVideoViewController::panningDotCenter(double offsetX, double contentWidth,
                                                            double boundsWidth) {
    constexpr double kSpan = 37.282468362817994, kHalf = 18.641234181408997;
    // A video no wider than the screen cannot be panned: the dot stays at the top.
    const double range = contentWidth - boundsWidth;
    const double p = range > 0 ? std::clamp(offsetX * kSpan / range, 0.0, kSpan) : kHalf;
    // Cut to whole points, so the dot glides sideways but moves up and down in steps. It is at
    // most 18, which keeps the argument of asin below 1.
    const double k = std::trunc(std::fabs(p - kHalf));
    const double a = std::asin(k / 32.5);
    return {p + 24.5, 5.877558560607767 - (32.5 * std::cos(a) - 26.622441439392233) + 6};
}

void OVPlayVideoViewController::scrollViewDidScroll(platform::ScrollView& scrollView) {
    if (&scrollView != o_.myScrollView.get()) return;
    // The first two are the cases in which hideSubviewsWhenRote hides the arc.
    if (isScreen(640, 960) || isFullPlay_ || !o_.roteIndicatorDotImg) return;
    const auto centre = panningDotCenter(
        scrollView.contentOffset().x, scrollView.contentSize().width, scrollView.bounds().width());
    // Logs the tilt in degrees, worked back from the dot's x with the constants of
    // panningDotCenter; the two have to change together. At either end it is about 33.6.
    platform::consolef(
        "%lf", std::asin(std::trunc(std::fabs(centre.x - 24.5 - 18.641234181408997)) / 32.5) * 180 /
                   std::numbers::pi);
    o_.roteIndicatorDotImg->setCenter(centre);
}

void OVPlayVideoViewController::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
    platform::console("suofang over  *******************");
}

// ---------------------------------------------------------------- compass pan

namespace {

// One reference heading for the whole process: the first report, then the last move.
std::mutex gHeadingMutex;
// Empty until the first report, so that a heading of 0 is not taken for a missing one.
std::optional<double> gReferenceHeading;

}  // namespace

void OVPlayVideoViewController::resetHeadingForTesting() {
    // The reference outlives the controllers, so without this one test's heading would carry over
    // into the next.
    std::lock_guard lock(gHeadingMutex);
    gReferenceHeading.reset();
}

void OVPlayVideoViewController::testLocation() {
    // No compass here: no heading updates are asked for.
    platform::console("testLocation: no compass");
}

void OVPlayVideoViewController::locationManagerDidUpdateHeading(double magneticHeading) {
    double reference;
    {
        // The first report becomes the reference, differs from it by nothing and so moves nothing.
        // The lock covers the copy alone and is free again while the view scrolls.
        std::lock_guard lock(gHeadingMutex);
        if (!gReferenceHeading) gReferenceHeading = magneticHeading;
        reference = *gReferenceHeading;
    }
    // Turns under one degree are ignored and leave the reference alone, so slow turns add up: 0.6
    // does nothing, but 1.2 from the same reference counts.
    if (std::abs(std::trunc(magneticHeading - reference)) < 1) return;
    if (isNeedScroll_ && !isFullPlay_ && o_.myScrollView && o_.playBackView) {
        // 2.5 points a degree: 4 degrees pan by 10. Passing north from 359 to 1 counts as -358 and
        // gives -895, far outside a range of 158.3, so that report pans nothing.
        const double step = (magneticHeading - reference) * 2.5;
        const double x = o_.myScrollView->contentOffset().x + step;
        // A step that would leave the range is dropped whole, not cut short: at 150 of 158.3, a
        // step of 10 leaves the view at 150.
        const double limit = o_.playBackView->frame().width() - platform::Screen::bounds().width();
        if (x >= 0 && x <= limit) o_.myScrollView->setContentOffset({x, 0}, false);
    }
    // Moved on even if nothing was panned, so that turns made while panning is off do not come
    // back as a jump when it is on again.
    std::lock_guard lock(gHeadingMutex);
    gReferenceHeading = magneticHeading;
}
