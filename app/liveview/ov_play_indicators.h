#pragma once

// Small views of the live-view screen: the talk level meter, the speed gauge and the
// snapshot / record / talk buttons in their portrait, full-screen and public-camera looks.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/runloop.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

// The talk level meter: the lit wave grows from the middle outward with the value.
class OVSoundView : public platform::View {
  public:
    // The empty wave and the lit part over it, both filling the meter.
    explicit OVSoundView(const platform::Rect& frame);

    void setMaxValue(double v) {
        if (v != maxValue_) maxValue_ = v;
    }
    void setMinValue(double v) {
        if (v != minValue_) minValue_ = v;
    }
    double maxValue() const { return maxValue_; }
    double minValue() const { return minValue_; }
    double value() const { return value_; }
    void setValue(double value);
    void resetSoundImageViewWithPercent(double percent);
    // How often the lit wave was redone.
    int redraws() const { return redraws_; }

    const std::shared_ptr<platform::ImageView>& backgroundImageView() const { return background_; }
    const std::shared_ptr<platform::ImageView>& soundImageView() const { return sound_; }

  private:
    std::shared_ptr<platform::ImageView> background_;
    std::shared_ptr<platform::ImageView> sound_;
    double maxValue_ = 0, minValue_ = 0, value_ = 0;
    platform::ImagePtr soundImage_;
    int redraws_ = 0;
};

// The speed gauge: a grid of dots, one column per value (newest at the right edge), lit
// from the bottom up to the value's level.
class OVNetProgressView : public platform::View {
  public:
    explicit OVNetProgressView(const platform::Rect& frame);

    void setFrame(const platform::Rect& frame);
    void setRadius(double radius);
    double radius() const { return radius_; }
    void setNormarlColor(const platform::Color& c);
    void setMarginWithEdge(platform::EdgeInsets edge);
    void setNumberOfLine(int n);
    int numberOfLine() const { return numberOfLine_; }
    void setMaxValue(int v) { maxValue_ = v; }
    void setMinValue(int v) { minValue_ = v; }
    int maxValue() const { return maxValue_; }
    int minValue() const { return minValue_; }
    void setCurrentValue(int value);
    int currentValue() const { return currentValue_; }
    void setShouldBeginDraw(bool v) { shouldBeginDraw_ = v; }
    bool shouldBeginDraw() const { return shouldBeginDraw_; }
    int roundCount() const { return roundCount_; }
    // Levels, newest first.
    const std::vector<int>& dataArray() const { return dataArray_; }
    // A demonstration value (nothing schedules it).
    void animation();

    void willMoveToWindow(platform::Window* window) override;
    void drawRect(const platform::Rect& rect) override;

    // What the last drawing put down: each dot's frame and whether it was lit.
    struct Dot {
        platform::Rect frame;
        bool lit;
    };
    const std::vector<Dot>& lastDrawnDots() const { return dots_; }

  private:
    double step() const { return 2 * radius_ + 1.5; }

    int roundCount_ = 0;
    platform::Color highColor_ = platform::Color::rgba(0, 174.0 / 255, 1, 1);
    platform::Color normarlColor_ = platform::Color::rgba(226.0 / 255, 229.0 / 255, 223.0 / 255, 1);
    std::vector<int> dataArray_;
    bool shouldBeginDraw_ = false;
    int maxValue_ = 100, minValue_ = 0, currentValue_ = 0, numberOfLine_ = 0;
    double radius_ = 1;
    double topMargin_ = 0, bottomMargin_ = 0, leftMargin_ = 0, rightMargin_ = 0;
    platform::Timer timer_;
    std::vector<Dot> dots_;
};

// Snapshot, record and talk buttons. Styles: 0 talk, 1 snapshot, 2 record (portrait);
// 3, 4, 5 the same in full screen; 6 snapshot and 7 record of a public camera. Record
// states: 0/1 portrait recording/idle, 2/3 full screen, 4/5 public camera.
class OVPlayMediaBtn : public platform::Button {
  public:
    OVPlayMediaBtn();
    explicit OVPlayMediaBtn(const platform::Rect& frame);

    void setBtnStyle(int style, bool fullPlay, bool commenPlay);
    void setBtnState(int state);
    void setBtnImagesAndTitles();
    void layoutSubviews() override;

    bool isFullPlay() const { return isFullPlay_; }
    bool isCommenPlay() const { return isCommenPlay_; }
    const std::string& btnTitleNomal() const { return btnTitleNomal_; }

  private:
    bool isFullPlay_ = false;
    bool isCommenPlay_ = false;
    platform::ImagePtr iconNomal_, iconHighLight_, iconDis_;
    platform::ImagePtr bcgNomal_, bcgHighLight_, bcgDis_;
    std::string btnTitleNomal_, btnTitleHighLight_;
    platform::Color titleColorNomal_ = platform::Color::black();
    platform::Color titleColorHighLight_ = platform::Color::white();
};
