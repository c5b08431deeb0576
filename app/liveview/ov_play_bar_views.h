#pragma once

// The bar buttons of the live view (sound, quality, leave full screen), the quality
// drop-down and a button that centres its picture and title on each other. The first two
// load their content from their own interface files.

#include <memory>
#include <string>

#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"

// An icon button with three icon states, an optional title and a thin line at one edge.
// States: 0 quality, 1 sound, 2 leave full screen.
class OVPlayBarBtnView : public platform::View {
  public:
    explicit OVPlayBarBtnView(const platform::Rect& frame = {});
    // Loads the content from the interface file "OVPlayBarBtnView".
    void awakeFromNib();

    void setCurrentBtnState(int state, int imgVPosition, int currentResolution, int currentSound);
    void setBtnSoundState(bool on);
    void setBtnReslutionState(int resolution);
    void setImagesAndTitle();
    void setBtnSoundImageStateOpen();
    void setBtnSoundImageStateColse();

    const std::shared_ptr<platform::Button>& myBtn() const { return myBtn_; }
    const std::shared_ptr<platform::ImageView>& myLineImgV() const { return myLineImgV_; }
    const std::shared_ptr<platform::View>& bcgView() const { return bcgView_; }
    const std::string& btnTileNomal() const { return btnTileNomal_; }
    double lineLeadingSpace() const;

    // Outlets the interface file connects.
    struct Outlets {
        std::shared_ptr<platform::Button> myBtn;
        std::shared_ptr<platform::ImageView> myLineImgV;
        std::shared_ptr<platform::LayoutConstraint> constraintImgLeadingSpace, constraintImgWidth;
    };
    void connect(Outlets o);

  private:
    std::shared_ptr<platform::Button> myBtn_;
    std::shared_ptr<platform::View> bcgView_;
    std::shared_ptr<platform::ImageView> myLineImgV_;
    std::shared_ptr<platform::LayoutConstraint> constraintImgLeadingSpace_, constraintImgWidth_;
    platform::ImagePtr btnIconNomal_, btnIconDisable_, btnIconHighLight_;
    std::string btnTileNomal_;
    bool hasTitle_ = false;
    platform::Color btnTileColorNomal_ = platform::Color::white();
    std::optional<platform::Color> btnTileColorHighLight_;
};

class playHDSelcetViewDelegate {
  public:
    virtual ~playHDSelcetViewDelegate() = default;
    virtual void playHDSelectResolution(int resolution) = 0;
};

// The quality drop-down: fluent (1), high definition (3), super definition (0).
class OVPlayHDSelectView : public platform::View {
  public:
    explicit OVPlayHDSelectView(const platform::Rect& frame = {});
    // Loads the content from the interface file "OVPlayHDSelectView".
    void awakeFromNib();

    void setCurrentStateWithResolution(int resolution);
    // Not owned, not cleared: the delegate outlives the view (the screen owns both).
    void setDelegate(playHDSelcetViewDelegate* d) { delegate_ = d; }
    playHDSelcetViewDelegate* delegate() const { return delegate_; }

    void btnLiuChangClick();
    void btnGaoQingClick();
    void btnChaoQingClick();

    const std::shared_ptr<platform::Button>& btnLiuChang() const { return btnLiuChang_; }
    const std::shared_ptr<platform::Button>& btnGaoQing() const { return btnGaoQing_; }
    const std::shared_ptr<platform::Button>& btnChaoQing() const { return btnChaoQing_; }
    const std::shared_ptr<platform::Button>& currentSelBtn() const { return currentSelBtn_; }

    struct Outlets {
        std::shared_ptr<platform::Button> btnLiuChang, btnGaoQing, btnChaoQing;
        std::shared_ptr<platform::LayoutConstraint> constraintImgH, constraintImgLineH;
    };
    void connect(Outlets o);

  private:
    playHDSelcetViewDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::View> bcgView_;
    std::shared_ptr<platform::Button> btnLiuChang_, btnGaoQing_, btnChaoQing_, currentSelBtn_;
    std::shared_ptr<platform::LayoutConstraint> constraintImgH_, constraintImgLineH_;
};

// Picture and title centred on each other.
class OVPlayBaseBtn : public platform::Button {
  public:
    OVPlayBaseBtn() : Button(platform::ButtonType::Custom) {}
    void layoutSubviews() override;
};
