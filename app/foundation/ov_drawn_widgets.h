#pragma once

// Widgets that draw themselves: the ring that shows the remaining part of a running process
// (MHProgressView over MHProgressLayer), the outlined label, the label that places its text
// at the top, middle or bottom, and the text field whose placeholder takes its own size and
// colour.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/animated_layer.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/text_input.h"

class MHProgressLayer : public platform::AnimatedLayer {
  public:
    static constexpr const char* kProgressKey = "progress";
    // The platform's default animation length.
    static constexpr double kAnimationSeconds = 0.25;

    double progress() const { return value(kProgressKey); }
    void setProgress(double p) { setValue(kProgressKey, p); }
    bool reset() const { return reset_; }
    void setReset(bool r) { reset_ = r; }

    // The arc drawn for a progress: start and end angles in radians (measured as the
    // platform's arc call takes them, drawn clockwise), none when nothing remains.
    static std::optional<std::pair<double, double>> arcForProgress(double progress);

    std::optional<platform::BasicAnimation> actionForKey(const std::string& key) override;
    bool needsDisplayForKey(const std::string& key) const override { return key == kProgressKey; }
    void drawInContext(platform::GraphicsContext& context) override;

  private:
    bool reset_ = false;
};

// The ring: full at progress 0, empty at 1; changes animate over a quarter of a second.
class MHProgressView : public platform::LayerView {
  public:
    static std::shared_ptr<MHProgressView> initWithFrame(const platform::Rect& frame);
    explicit MHProgressView(const platform::Rect& frame);

    MHProgressLayer& progressLayer();
    double progress();
    void setProgress(double progress);
    // Back to a full ring at once, without animation.
    void reset();

  protected:
    std::shared_ptr<platform::AnimatedLayer> makeLayer() override;
};

// A label whose text has a dark outline.
class OVStrokeLabel : public platform::Label {
  public:
    using platform::Label::Label;
    void drawTextInRect(const platform::Rect& rect) override;
};

// A label that puts its text at the top (0), middle (1) or bottom (2) of its bounds.
class OVVerticalAlignmentLabel : public platform::Label {
  public:
    enum : int32_t { kTop = 0, kMiddle = 1, kBottom = 2 };

    // Made in code it centres its text; from a layout file it starts at the top.
    explicit OVVerticalAlignmentLabel(const platform::Rect& frame = {}, bool fromLayout = false);
    int32_t verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(int32_t alignment);
    platform::Rect textRectForBounds(const platform::Rect& bounds,
                                     int numberOfLines) const override;

  private:
    int32_t verticalAlignment_ = kMiddle;
};

// A text field whose placeholder is drawn 10 points in, centred for its own font size and
// in its own colour (white when none is given).
class OVPlacehoderTextField : public platform::TextField {
  public:
    using platform::TextField::TextField;
    // Stores the size and the colour, then draws the placeholder in the rectangle.
    void drawPlaceholderInRect(const platform::Rect& rect, float fontSize,
                               const std::optional<platform::Color>& color);
    void drawPlaceholderInRect(const platform::Rect& rect) override;
    // Where the placeholder goes in the field's bounds.
    platform::Rect placeholderDrawingRect() const;
    // How far in from the field's left edge the placeholder is drawn.
    static constexpr double kPlaceholderInset = 10;
    // The text starts where the placeholder does and keeps as far from the right edge.
    platform::Rect textRectForBounds(const platform::Rect& bounds) const override;

    const std::optional<platform::Color>& fontColor() const { return fontColor_; }
    void setFontColor(std::optional<platform::Color> c) { fontColor_ = std::move(c); }
    float fontSize() const { return fontSize_; }
    void setFontSize(float s) { fontSize_ = s; }

  private:
    std::optional<platform::Color> fontColor_;
    float fontSize_ = 0;
};
