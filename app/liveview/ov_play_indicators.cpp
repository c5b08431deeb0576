/*
 * Draws the live view's talk meter and speed gauge and dresses its media buttons. The meter turns
 * a value into a share of its range and cuts that share out of the middle of a lit picture laid
 * over an empty one. The gauge turns a value into a dot level as it arrives, keeps the levels
 * newest first and paints them once drawing is switched on. A button gathers pictures, titles and
 * colours in its fields by style or record state, hands them to the control together, then places
 * icon and title on layout. The style has to be set before a record state.
 */
#include "app/liveview/ov_play_indicators.h"

#include <cstdlib>

#include "app/foundation/ov_image.h"
#include "platform/foundation/log.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Image;
using platform::Rect;

namespace {

const Color kGrey67 = Color::rgb255(67, 67, 67);
const Color kBlue = Color::rgba(0, 174.0 / 255, 1, 1);

}  // namespace

// ---------------------------------------------------------------- level meter

OVSoundView::OVSoundView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    const Rect inside{{0, 0}, frame.size};
    background_ = std::make_shared<platform::ImageView>(inside);
    background_->setContentMode(platform::ContentMode::ScaleToFill);
    background_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                     platform::AutoresizingFlexibleHeight);
    // The empty wave shows from the start; the lit part lies over it as the level rises.
    background_->setImage(Image::named("player_full_micwave_white.png"));
    sound_ = std::make_shared<platform::ImageView>(inside);
    sound_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                platform::AutoresizingFlexibleHeight);
    // The cut part keeps its size in the middle, over the same part of the empty wave.
    sound_->setContentMode(platform::ContentMode::Center);
    sound_->setClipsToBounds(true);
    sound_->setAlpha(0);
    addSubview(background_);
    addSubview(sound_);
}

void OVSoundView::setValue(double value) {
    // A repeated level costs nothing. The range is not compared, so a new maximum or minimum shows
    // with the next different value.
    if (value == value_) return;
    value_ = value;
    const double range = maxValue_ - minValue_;
    // An empty range would divide by zero: nothing lights.
    resetSoundImageViewWithPercent(range != 0 ? value / range : 0);
}

void OVSoundView::resetSoundImageViewWithPercent(double percent) {
    ++redraws_;
    // Below the range (a quiet room reads far under -40 dB) nothing lights; a negative band
    // would light the whole wave.
    if (!(percent > 0)) {
        // The test is written as a negation so that NaN, which is not greater than anything, lands
        // here too.
        sound_->setAlpha(0);
        return;
    }
    if (!soundImage_) soundImage_ = Image::named("player_full_micwave_blue.png");
    sound_->setAlpha(1);
    const double w = background_->bounds().width(), h = background_->bounds().height();
    // The strip stays centred as it grows: in a meter 180 wide, 0.5 gives a strip 90 wide starting
    // at 45.
    const Rect lit{{(w - w * percent) / 2, 0}, {w * percent, h}};
    platform::ImagePtr part = soundImage_ ? OVImage::clipImageInRect(soundImage_, lit) : nullptr;
    // The cut is in pixels of the picture: at its scale it keeps its size in points.
    sound_->setImage(part ? part->withScale(soundImage_->scale()) : nullptr);
}

// ---------------------------------------------------------------- speed gauge

OVNetProgressView::OVNetProgressView(const Rect& frame) : View(frame) {
    setOpaque(false);
    // step() is worked out from the radius, so this comes before the row count. With radius 1 a
    // step is 3.5: a 90 by 30 gauge gets 25 columns and 8 rows, fractions dropped.
    radius_ = 1;
    roundCount_ = static_cast<int>(frame.width() / 3.5);
    numberOfLine_ = static_cast<int>((frame.height() - topMargin_ - bottomMargin_) / step());
}

// Refits the column count to the new width; the row count stays as the constructor or
// setNumberOfLine left it.
void OVNetProgressView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    if (radius_ <= 0) radius_ = 1;
    roundCount_ = static_cast<int>(frame.width() / step());
    setNeedsDisplay();
}

void OVNetProgressView::setRadius(double radius) {
    if (radius == radius_) return;
    radius_ = radius;
    roundCount_ = static_cast<int>(bounds().width() / step());
    setNeedsDisplay();
}

void OVNetProgressView::setNormarlColor(const Color& c) {
    if (c == normarlColor_) return;
    normarlColor_ = c;
    setNeedsDisplay();
}

void OVNetProgressView::setMarginWithEdge(platform::EdgeInsets edge) {
    topMargin_ = edge.top;
    leftMargin_ = edge.left;
    bottomMargin_ = edge.bottom;
    rightMargin_ = edge.right;
    setNeedsDisplay();
}

void OVNetProgressView::setNumberOfLine(int n) {
    if (n == numberOfLine_) return;
    numberOfLine_ = n;
    setNeedsDisplay();
}

// Adds one column to the gauge. The raw value is kept for currentValue(), while the level is
// worked out from the value raised to the minimum.
void OVNetProgressView::setCurrentValue(int value) {
    currentValue_ = value;
    if (value <= minValue_) value = minValue_;
    // Whole units per row, rounded down: a maximum of 140 and 8 rows give 17. Levels already
    // stored are not worked out again when either number changes.
    const int levelStep = numberOfLine_ != 0 ? maxValue_ / numberOfLine_ : 0;
    int level;
    // With no rows, or more rows than units, a value above zero counts as level 1.
    if (levelStep == 0) {
        level = value > 0 ? 1 : 0;
    } else {
        // Rounds up, so a started row counts: with 17 per row, 35 gives 2, and as 34 < 35 it
        // becomes 3. The product is taken in long long to keep it from overflowing. 140 comes out
        // as 9 with 8 rows, which drawRect shows as a full column.
        level = value / levelStep;
        if (static_cast<long long>(level) * levelStep < value) ++level;
    }
    // The oldest level goes before the newest comes in, so the list can grow to one more than
    // roundCount_. That matches drawRect: at width 90 and no margins it paints 26 columns for a
    // count of 25.
    if (static_cast<int>(dataArray_.size()) > roundCount_) dataArray_.pop_back();
    dataArray_.insert(dataArray_.begin(), level);
    setNeedsDisplay();
}

void OVNetProgressView::animation() {
    const int value = maxValue_ > 0 ? std::rand() % maxValue_ : std::rand();
    platform::consolef("%d", value);
    setCurrentValue(value);
}

void OVNetProgressView::willMoveToWindow(platform::Window* window) {
    if (!window) timer_.invalidate();
}

// Rebuilds dots_ from nothing, so lastDrawnDots() is empty after a draw that stops at the check
// below.
void OVNetProgressView::drawRect(const Rect& rect) {
    dots_.clear();
    if (!shouldBeginDraw_ || rect == Rect{} || numberOfLine_ < 1) return;
    auto* context = platform::currentGraphicsContext();
    const platform::ImagePtr blue = Image::named("play_dot_blue.png");
    const platform::ImagePtr white = Image::named("play_dot_white.png");
    const double s = step();
    const double H = frame().height(), W = bounds().width(), fw = frame().width();
    const int N = numberOfLine_;
    for (int k = 0; k < N; ++k) {
        // Column 0 is the newest and lies furthest right. It is drawn even if the margins leave no
        // width.
        for (int i = 0; i == 0 || i * s < W - leftMargin_ - rightMargin_; ++i) {
            // Columns with no value yet count as level 0 and show as white dots from bottom to
            // top.
            const int level = i < static_cast<int>(dataArray_.size()) ? dataArray_[i] : 0;
            const bool lit = level >= k + 1;
            // Row 0 is the lowest. With 8 rows, step 3.5 and height 30 its top is 16 * 3.5 - 30 =
            // 26, and row 7 lies at 1.5. The sum counts on the rows about filling the height.
            const Rect dot{{fw - (2 * radius_ + i * s) - rightMargin_, (2.0 * N - k) * s - H},
                           {2 * radius_, 2 * radius_}};
            // Noted before drawing, so the list is filled even without a graphics context or a
            // picture.
            dots_.push_back({dot, lit});
            const auto& picture = lit ? blue : white;
            if (context && picture) context->drawImage(*picture, dot);
        }
    }
}

// ---------------------------------------------------------------- media buttons

OVPlayMediaBtn::OVPlayMediaBtn() : Button(platform::ButtonType::Custom) {}
OVPlayMediaBtn::OVPlayMediaBtn(const Rect& frame) : Button(platform::ButtonType::Custom, frame) {}

// Chooses defaults by the two flags, then lets the style replace them. Styles 2, 5 and 7 hand over
// to setBtnState, which applies the fields itself, so they return early.
void OVPlayMediaBtn::setBtnStyle(int style, bool fullPlay, bool commenPlay) {
    titleColorNomal_ = kGrey67;
    titleColorHighLight_ = Color::white();
    isFullPlay_ = fullPlay;
    isCommenPlay_ = commenPlay;
    if (commenPlay) titleLabel()->setFont(platform::Font::system(17));
    // This branch and style 0 give a disabled background; elsewhere bcgDis_ keeps what it had,
    // null on a new button.
    if (fullPlay && !commenPlay) {
        bcgNomal_ = Image::named("play_full_btn_bcg");
        bcgDis_ = Image::named("play_full_btn_bcg_dis");
        bcgHighLight_ = Image::named("play_full_btn_bcg_sel");
    } else {
        bcgNomal_ = Image::named("play_btn_record_bcg");
        bcgHighLight_ = Image::named("play_btn_record_bcg_sel");
    }
    auto icons = [this](const char* n, const char* h, const char* d) {
        iconNomal_ = Image::named(n);
        iconHighLight_ = Image::named(h);
        iconDis_ = Image::named(d);
    };
    switch (style) {
        case 0:
            bcgNomal_ = Image::named("play_btn_mic_bcg");
            bcgHighLight_ = Image::named("play_btn_mic_bcg_sel");
            bcgDis_ = Image::named("play_btn_mic_bcg_dis");
            icons("play_btn_mic", "play_btn_mic_sel", "play_btn_mic_dis");
            btnTitleNomal_ = "按住说话";
            btnTitleHighLight_ = "松开结束";
            titleColorNomal_ = kBlue;
            break;
        case 1:
        case 4:
            icons("play_full_btn_snap", "play_full_btn_snap_sel", "play_full_btn_snap_dis");
            btnTitleNomal_ = btnTitleHighLight_ = "截屏";
            break;
        case 2:
            setBtnState(1);
            return;
        case 3:
            icons("play_full_btn_mic", "play_full_btn_mic_sel", "play_full_btn_mic_dis");
            btnTitleNomal_ = "按住说话";
            btnTitleHighLight_ = "松开结束";
            titleColorNomal_ = kBlue;
            break;
        case 5:
            setBtnState(3);
            return;
        case 6:
            bcgNomal_ = Image::named("play_commen_snap_bcg");
            bcgHighLight_ = Image::named("play_commen_snap_bcg_sel");
            iconNomal_ = Image::named("play_full_btn_snap");
            iconHighLight_ = Image::named("play_full_btn_snap_sel");
            btnTitleNomal_ = btnTitleHighLight_ = "截屏";
            titleColorNomal_ = kGrey67;
            break;
        case 7:
            setBtnState(5);
            return;
        default:
            return;  // an unknown style applies nothing
    }
    setBtnImagesAndTitles();
}

// Even states are recording, odd ones idle. A number outside 0 to 5 changes no field, yet the
// present ones are applied again.
void OVPlayMediaBtn::setBtnState(int state) {
    const bool recording = state == 0 || state == 2 || state == 4;
    if (state >= 0 && state <= 5) {
        if (recording) {
            iconNomal_ = Image::named("play_full_btn_recording");
            iconHighLight_ = Image::named("play_full_btn_recording_sel");
            btnTitleNomal_ = btnTitleHighLight_ = "停止";
            titleColorNomal_ = Color::rgba(1, 0, 0, 1);
        } else {
            iconNomal_ = Image::named("play_full_btn_video");
            iconHighLight_ = Image::named("play_full_btn_video_sel");
            if (state != 5) iconDis_ = Image::named("play_full_btn_video_dis");
            btnTitleNomal_ = btnTitleHighLight_ = "录像";
            titleColorNomal_ = kGrey67;
        }
        // States 0 to 3 replace just the highlighted background; the normal one is what
        // setBtnStyle chose. After the range check above, the default is reached by 4 and 5 alone.
        switch (state) {
            case 0:
                bcgHighLight_ = Image::named("play_btn_recording_bcg_sel");
                break;
            case 1:
                bcgHighLight_ = Image::named("play_btn_record_bcg_sel");
                break;
            case 2:
                bcgHighLight_ = Image::named("play_full_btn_recording_bcg_sel");
                break;
            case 3:
                bcgHighLight_ = Image::named("play_full_btn_bcg_sel");
                break;
            default:
                bcgNomal_ = Image::named("play_commen_video_bcg");
                bcgHighLight_ = Image::named("play_commen_video_bcg_sel");
                break;
        }
    }
    setBtnImagesAndTitles();
}

void OVPlayMediaBtn::setBtnImagesAndTitles() {
    using platform::ControlStateDisabled;
    using platform::ControlStateHighlighted;
    using platform::ControlStateNormal;
    setImage(iconNomal_, ControlStateNormal);
    setImage(iconHighLight_, ControlStateHighlighted);
    setImage(iconDis_, ControlStateDisabled);
    setTitle(btnTitleNomal_, ControlStateNormal);
    setTitle(btnTitleHighLight_, ControlStateHighlighted);
    const auto mode = platform::Screen::currentModeSize();
    if (mode.width == 1242 && mode.height == 2208 && !isFullPlay_ && !isCommenPlay_)
        titleLabel()->setFont(platform::Font::system(16));
    setTitleColor(titleColorNomal_, ControlStateNormal);
    setTitleColor(titleColorHighLight_, ControlStateHighlighted);
    setTitleColor(Color::lightGray(), ControlStateDisabled);
    auto stretch = [](const platform::ImagePtr& image, platform::EdgeInsets caps) {
        // A missing picture passes through as null instead of being dereferenced.
        return image ? image->resizable(caps, platform::ImageResizingMode::Stretch) : image;
    };
    if (isCommenPlay_) {
        // The caps leave a middle strip of 10 points to stretch: a picture 100 wide gets 45 on
        // both sides, so its ends keep their shape. The highlighted picture uses the same caps and
        // so should be as wide as the normal one.
        const double w = bcgNomal_ ? bcgNomal_->size().width : 0;
        const platform::EdgeInsets caps{10, w / 2 - 5, 10, w / 2 - 5};
        setBackgroundImage(stretch(bcgNomal_, caps), ControlStateNormal);
        setBackgroundImage(stretch(bcgHighLight_, caps), ControlStateHighlighted);
    } else if (isFullPlay_) {
        const platform::EdgeInsets caps{10, 10, 10, 10};
        setBackgroundImage(stretch(bcgNomal_, caps), ControlStateNormal);
        setBackgroundImage(stretch(bcgHighLight_, caps), ControlStateHighlighted);
    } else {
        setBackgroundImage(bcgNomal_, ControlStateNormal);
        setBackgroundImage(bcgHighLight_, ControlStateHighlighted);
    }
    // Not stretched; a style without one keeps the normal background when disabled.
    if (bcgDis_) setBackgroundImage(bcgDis_, platform::ControlStateDisabled);
    // New pictures and titles can have other sizes, so layoutSubviews must place them again.
    setNeedsLayout();
}

void OVPlayMediaBtn::layoutSubviews() {
    // The base class goes first because the frames it sets are replaced below.
    Button::layoutSubviews();
    auto* icon = imageView();
    auto* title = titleLabel();
    const double W = bounds().width(), H = bounds().height();
    const auto iconSize = currentImage() ? currentImage()->size() : platform::Size{};
    const auto titleSize = title->sizeThatFits({W, H});
    title->setTextAlignment(platform::TextAlignment::Center);
    if (isCommenPlay_) {
        // Icon and title side by side, 10 apart, centred as a pair. With W 150, an icon 24 wide
        // and a title 40 wide, the icon spans 38 to 62 and the title 72 to 112.
        const double iconX = (W - (titleSize.width + iconSize.width + 10)) / 2 + iconSize.width / 2;
        icon->setFrame({{iconX - iconSize.width / 2, H / 2 - iconSize.height / 2}, iconSize});
        const double titleX = iconX + iconSize.width / 2 + 10 + titleSize.width / 2;
        title->setFrame({{titleX - titleSize.width / 2, H / 2 - titleSize.height / 2}, titleSize});
    } else {
        // Icon over title. With H 80, an icon 40 high and a title 20 high, the icon spans 9 to 49
        // and the title 50 to 70. The title takes the full width and centres its text.
        const double iconY =
            (H - (titleSize.height + iconSize.height + 2)) / 2 + iconSize.height / 2;
        icon->setFrame({{W / 2 - iconSize.width / 2, iconY - iconSize.height / 2}, iconSize});
        title->setFrame({{0, iconY + iconSize.height / 2 + 1}, {W, titleSize.height}});
    }
}
