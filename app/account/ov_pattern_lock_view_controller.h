#pragma once

// The gesture-lock screen, as far as start-up needs it until the account screens are
// built: it verifies a drawn pattern against the session's, counts wrong ones (the fifth
// in a row ends in a mismatch after 2 s), offers "forgot pattern" (logs out after a
// confirmation) and "sign in with another account". Patterns are given as the number the
// session record keeps.

#include <cstdint>
#include <memory>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"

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

class OVPatternLockViewController : public OVBaseViewController, public OVAlertViewDelegate {
  public:
    static constexpr unsigned kStyleVerify = 2;
    static constexpr unsigned kStatusVerify = 4;
    static constexpr int kMaxWrongPatterns = 5;

    static std::shared_ptr<OVPatternLockViewController> initWithStyle(unsigned style);
    explicit OVPatternLockViewController(unsigned style);

    unsigned style() const { return style_; }
    unsigned status() const { return status_; }
    void setStatus(unsigned status) { status_ = status; }
    void setDelegate(std::weak_ptr<OVPatternLockViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    std::shared_ptr<OVPatternLockViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }

    void viewDidLoad() override;

    // The user drew `pattern`.
    void patternDrawn(int64_t pattern);
    int wrongCount() const { return wrong_; }
    // The "forgot pattern" and "another account" buttons.
    void forgotPattern();
    void otherAccount();

    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

  private:
    unsigned style_;
    unsigned status_ = 0;
    int wrong_ = 0;
    std::weak_ptr<OVPatternLockViewControllerDelegate> delegate_;
};
