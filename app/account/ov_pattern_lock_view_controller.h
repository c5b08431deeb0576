#pragma once

// The gesture-password screen. In set-up (status 0) it asks for a pattern twice and,
// when both drawings agree, stores it in the current user's record; in verification
// (status 4) it compares each drawing with the stored pattern, allows five failed tries and
// tells its owner whether the user got in. It never takes itself away: the owner does that
// from the delegate calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/account/icpl_view.h"
#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"

class OVPatternLockViewController;

// Every operation is optional; the lock calls only those the delegate overrides.
class OVPatternLockViewControllerDelegate {
  public:
    virtual ~OVPatternLockViewControllerDelegate() = default;
    virtual void viewControllerDidPatternSet(OVPatternLockViewController& lock) {}
    virtual void viewControllerDidPatternUnlock(OVPatternLockViewController& lock) {}
    virtual void viewControllerDidPatternMismatch(OVPatternLockViewController& lock) {}
    virtual void viewControllerResetPattern(OVPatternLockViewController& lock) {}
    virtual void viewControllerUnlockOtherAccount(OVPatternLockViewController& lock) {}
    virtual void viewControllerDidQuit(OVPatternLockViewController& lock) {}
};

class OVPatternLockViewController : public OVBaseViewController,
                                    public ICPLViewDelegate,
                                    public OVAlertViewDelegate {
  public:
    // Styles: what the header shows and what a drawing is compared with.
    static constexpr unsigned kStyleDefault = 1;
    static constexpr unsigned kStyleVerify = 2;
    static constexpr unsigned kStyleSetup = 3;
    // Statuses.
    static constexpr unsigned kStatusSetupFirst = 0;
    static constexpr unsigned kStatusSetupConfirm = 1;
    static constexpr unsigned kStatusSetupMismatch = 2;
    static constexpr unsigned kStatusSetupDone = 3;
    static constexpr unsigned kStatusVerify = 4;
    static constexpr unsigned kStatusVerifyFailed = 5;
    static constexpr unsigned kStatusVerifyAny = 6;
    static constexpr unsigned kMaxTrials = 5;
    static constexpr unsigned kSetupAlertTrials = 3;
    // Alert tags.
    static constexpr int kForgotAlertTag = 100;
    static constexpr int kQuitAlertTag = 101;
    static constexpr int kSetupMismatchAlertTag = 102;

    static std::shared_ptr<OVPatternLockViewController> initWithStyle(unsigned style);
    static std::shared_ptr<OVPatternLockViewController> init() {
        return initWithStyle(kStyleDefault);
    }
    explicit OVPatternLockViewController(unsigned style);

    // Stores `pattern` as the current user's gesture password. When the store cannot take
    // it the user keeps the previous one and the answer is no.
    static bool savePattern(int64_t pattern);

    unsigned style() const { return style_; }
    unsigned status() const { return status_; }
    void setStatus(unsigned status) { status_ = status; }
    bool isNewLogin() const { return isNewLogin_; }
    void setIsNewLogin(bool v) { isNewLogin_ = v; }
    unsigned trials() const { return trials_; }
    // The first drawing of a set-up.
    const std::optional<int64_t>& pattern() const { return pattern_; }
    void setDelegate(std::weak_ptr<OVPatternLockViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    std::shared_ptr<OVPatternLockViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }

    void viewDidLoad() override;
    void backView() override;

    // The grid's answers.
    void plViewDidEndWithPattern(ICPLView& view, int64_t pattern) override;
    void plViewError(ICPLView& view, unsigned code) override;
    // A finished drawing, as the grid reports it.
    void patternDrawn(int64_t pattern);
    unsigned wrongCount() const { return trials_; }

    // Buttons.
    void onForgotPattern();
    void onOtherAccount();
    void onRedrawPattern();
    void onQuit();
    void forgotPattern() { onForgotPattern(); }
    void otherAccount() { onOtherAccount(); }

    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    platform::Label* infoLabel() const { return infoLabel_.get(); }
    platform::Button* forgotButton() const { return forgotButton_.get(); }
    platform::Button* accountButton() const { return accountButton_.get(); }
    platform::Button* redrawButton() const { return redrawButton_.get(); }
    platform::Button* notSetPatternLockBtn() const { return notSetPatternLockBtn_.get(); }
    ICPLView* plView() const { return plView_.get(); }
    platform::ImageView* avatar() const { return avatar_.get(); }
    const std::vector<std::shared_ptr<platform::ImageView>>& thumbPattern() const {
        return thumbPattern_;
    }

  private:
    void updateInformation();
    void showPatternError(unsigned code);
    void updateThumbPattern(int64_t number);
    void refreshStatus();
    void showOtherButtons();
    void hideOtherButtons();
    void showRedrawButton();
    void hideRedrawButton();
    void setupLayout(bool wide);
    void placeInfoLabel(double y);
    bool inNavigation() const;
    bool hasAvatar() const { return style_ == 1 || style_ == 2; }

    unsigned style_;
    unsigned status_ = 0;
    bool isNewLogin_ = false;
    unsigned trials_ = 0;
    std::optional<int64_t> pattern_;
    std::weak_ptr<OVPatternLockViewControllerDelegate> delegate_;
    std::shared_ptr<platform::Label> infoLabel_;
    std::shared_ptr<platform::Button> forgotButton_, accountButton_, redrawButton_,
        notSetPatternLockBtn_;
    std::shared_ptr<ICPLView> plView_;
    std::shared_ptr<platform::ImageView> avatar_;
    std::vector<std::shared_ptr<platform::ImageView>> thumbPattern_;
};
