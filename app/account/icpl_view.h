#pragma once

// The nine-dot grid on which a gesture password is drawn with one finger. Circles light up
// as the finger reaches them, thick translucent segments join them, a rubber band follows
// the finger, and when the finger lifts the delegate hears the pattern number (the circle
// numbers 1..9 as decimal digits, in drawing order) or error 1 for fewer than four circles.
// The grid knows nothing of users or storage.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/gesture.h"
#include "platform/ui/view.h"

class ICPLView;

// Both operations are optional.
class ICPLViewDelegate {
  public:
    virtual ~ICPLViewDelegate() = default;
    virtual void plViewDidEndWithPattern(ICPLView& view, int64_t pattern) {}
    virtual void plViewError(ICPLView& view, unsigned code) {}
};

class ICPLCircle : public platform::View {
  public:
    ICPLCircle(double radius, double borderWidth);

    bool selected() const { return selected_; }
    void highlight();
    void reset();

    platform::Color normalBorderColor = platform::Color::white();
    platform::Color selectedBorderColor = platform::Color::white();
    platform::Color highlightedColor = platform::Color::clear();
    double borderWidth() const { return borderWidth_; }
    double radius() const { return radius_; }

    void drawRect(const platform::Rect& rect) override;

  private:
    bool selected_ = false;
    double radius_;
    double borderWidth_;
};

struct ICPLLine {
    platform::Point from;
    platform::Point to;
    bool fullLength = false;
    bool isFullLength() const { return fullLength; }
};

class ICPLLineView : public platform::View {
  public:
    explicit ICPLLineView(const platform::Rect& frame);

    std::vector<ICPLLine> pointsToDraw;
    double lineWidth = 0;
    platform::Color lineColor = platform::Color::white();
    double endRadius = 0;
    double endBorderWidth = 0;
    platform::Color endBorderColor = platform::Color::white();
    platform::Color endColor = platform::Color::white();

    void drawRect(const platform::Rect& rect) override;
};

class ICPLView : public platform::View {
  public:
    static constexpr unsigned kErrorTooFewCircles = 1;
    static constexpr size_t kMinimumCircles = 4;
    static constexpr double kMaximumRadius = 32;

    // The grid, built: nine circles, the line view, a pan and a tap recogniser.
    static std::shared_ptr<ICPLView> initWithFrame(const platform::Rect& frame, double cellRadius,
                                                   std::weak_ptr<ICPLViewDelegate> delegate);
    // An empty view without circles.
    explicit ICPLView(const platform::Rect& frame);

    void setDelegate(std::weak_ptr<ICPLViewDelegate> d) { delegate_ = std::move(d); }
    bool allowClosedPattern = false;
    double cellRadius() const { return cellRadius_; }

    // Discards the drawing.
    void reset();

    ICPLCircle* circleAtIndex(int index) const;
    // -1 for a view that is not one of this grid's circles.
    int indexOfCircle(const platform::View* view) const;
    // The circle under `p` (lighting it when new); -1 for none or one already reached.
    int indexOfCircleAtPoint(platform::Point p);
    int64_t uniqueIdentifierForPattern() const;
    static long uniqueIdentifierForLineFromPoint(int a, int b);

    void onGesture(platform::GestureRecognizer& recognizer);
    void handlePanAtPoint(platform::Point p);
    void endPattern();

    const std::vector<int>& circleIndexesInOrder() const { return circleIndexesInOrder_; }
    const std::vector<ICPLLine>& finalLines() const { return finalLines_; }
    const std::map<long, bool>& drawLines() const { return drawLines_; }
    ICPLLineView* lineView() const { return lineView_.get(); }
    int currentCircleIndex() const { return currentCircleIndex_; }
    int oldCircleIndex() const { return oldCircleIndex_; }
    ICPLCircle* selectedCircle() const { return selectedCircle_; }
    platform::PanGestureRecognizer* panRecognizer() const { return pan_.get(); }
    platform::TapGestureRecognizer* tapRecognizer() const { return tap_.get(); }

  private:
    void setupLayouts();
    void addGestures();
    platform::Point centreOf(int index) const;

    std::weak_ptr<ICPLViewDelegate> delegate_;
    double cellRadius_ = kMaximumRadius;
    std::map<long, bool> drawLines_;
    std::vector<ICPLLine> finalLines_;
    std::vector<int> circleIndexesInOrder_;
    std::shared_ptr<ICPLLineView> lineView_;
    int oldCircleIndex_ = -1;
    int currentCircleIndex_ = -1;
    ICPLCircle* selectedCircle_ = nullptr;
    std::shared_ptr<platform::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
};
