#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace platform {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Label : public View {
  public:
    Label();
    explicit Label(const Rect& frame);

    // Plain text; setting it drops the attributed ranges.
    const std::string& text() const { return text_.string(); }
    void setText(std::string text);
    // Coloured or underlined ranges, in UTF-16 units, clamped to the text.
    const AttributedString& attributedText() const { return text_; }
    void setAttributedText(AttributedString text);
    bool hasAttributedRanges() const { return !text_.runs().empty(); }

    const Font& font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // 0: as many lines as needed.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n) { numberOfLines_ = n < 0 ? 0 : n; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double v) { minimumScaleFactor_ = v; }
    BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
    void setBaselineAdjustment(BaselineAdjustment b) { baselineAdjustment_ = b; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    const std::optional<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxLayoutWidth_ = w; }

    // Where the text sits for these bounds (subclasses move it).
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    // Draws the text into currentGraphicsContext() (subclasses restyle it); the renderer
    // calls it with textRectForBounds.
    virtual void drawTextInRect(const Rect& rect);
    Size sizeThatFits(Size size) const override;
    std::string displayText() const override { return text(); }

  private:
    AttributedString text_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
    bool highlighted_ = false;
    std::optional<Color> highlightedTextColor_;
    bool enabled_ = true;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    double preferredMaxLayoutWidth_ = 0;
};

class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(ImagePtr image);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image) { image_ = std::move(image); }
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    // The picture on screen now: while animating, the animation picture due at this moment
    // of the main loop's clock.
    const ImagePtr& currentImage() const;
    const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ImagePtr> images);
    // One cycle through every picture; 0: a 30th of a second a picture.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    // Cycles before the animation ends by itself; 0: without end.
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int n) { animationRepeatCount_ = n < 0 ? 0 : n; }
    // Shows the pictures in turn from the first, on the main loop's clock; a start while
    // the animation runs goes on where it is.
    void startAnimating();
    void stopAnimating();
    // False again once the given cycles have run.
    bool isAnimating() const;
    // When the picture shown next changes by itself (the main loop's clock); none while
    // not animating.
    std::optional<double> nextFrameChange() const;

    Size sizeThatFits(Size size) const override;
    std::string describe() const override;

  private:
    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
    double cycleSeconds() const;
    // Pictures shown since the start, at `now`.
    int64_t framesSince(double now) const;

    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    double animationStart_ = 0;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

// The spinner: while animating it turns as a phone's does, a twelfth of a turn at a time,
// once a second, on the main loop's clock.
class ActivityIndicatorView : public View {
  public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s) { style_ = s; }
    const std::optional<Color>& color() const { return color_; }
    void setColor(std::optional<Color> c) { color_ = c; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool v);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // Which of the twelve spokes leads now (0 while stopped).
    int leadingSpoke() const;
    // When the leading spoke moves on (the main loop's clock); none while stopped.
    std::optional<double> nextFrameChange() const;
    Size sizeThatFits(Size size) const override;
    std::string describe() const override;

    static constexpr int kSpokes = 12;
    static constexpr double kTurnSeconds = 1.0;

  private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    double animationStart_ = 0;
};

}  // namespace platform
