#include "app/account/ov_pattern_lock_view_controller.h"

#include "app/foundation/ov_app_windows.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_user_info.h"
#include "platform/ui/control.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Rect;

namespace {
constexpr int kForgotAlertTag = 100;
}

std::shared_ptr<OVPatternLockViewController> OVPatternLockViewController::initWithStyle(
    unsigned style) {
    return std::make_shared<OVPatternLockViewController>(style);
}

OVPatternLockViewController::OVPatternLockViewController(unsigned style) : style_(style) {}

void OVPatternLockViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const double w = platform::Screen::bounds().width();
    const double h = platform::Screen::bounds().height();
    auto hint = std::make_shared<platform::Label>(Rect(0, 100, w, 30));
    hint->setText("请绘制手势密码");
    hint->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(hint);
    auto weak = weakAs<OVPatternLockViewController>();
    auto forgot =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(20, h - 60, 120, 40));
    forgot->setTitle("忘记手势密码");
    forgot->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->forgotPattern();
    });
    view()->addSubview(forgot);
    auto other = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                    Rect(w - 140, h - 60, 120, 40));
    other->setTitle("其他账号登录");
    other->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->otherAccount();
    });
    view()->addSubview(other);
}

void OVPatternLockViewController::patternDrawn(int64_t pattern) {
    if (wrong_ >= kMaxWrongPatterns) return;
    const int64_t stored = OVUserInfo::sharedUser().pattern();
    if (pattern == stored && stored != 0) {
        wrong_ = 0;
        if (auto d = delegate_.lock()) d->viewControllerDidPatternUnlock(*this);
        return;
    }
    ++wrong_;
    if (wrong_ < kMaxWrongPatterns) {
        showToast(1, "密码错误，还可以再输入" + std::to_string(kMaxWrongPatterns - wrong_) + "次");
        return;
    }
    showToast(1, "密码错误" + std::to_string(kMaxWrongPatterns) + "次");
    auto weak = weakAs<OVPatternLockViewController>();
    platform::mainQueue().after(2.0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->viewControllerDidPatternMismatch(*self);
    });
}

void OVPatternLockViewController::forgotPattern() {
    // The question must be answerable: the lock's window steps down to the normal level.
    if (auto* window = OVAppPatterWindow()) window->setWindowLevel(platform::kWindowLevelNormal);
    OVAlertView::alertViewWithTitle("忘记手势密码", "忘记手势密码，需要重新登录",
                                    weakAs<platform::Object>(), 0, this, std::string("取消"),
                                    std::string("重新登录"), std::nullopt, kForgotAlertTag);
}

void OVPatternLockViewController::otherAccount() {
    if (auto d = delegate_.lock()) d->viewControllerUnlockOtherAccount(*this);
}

void OVPatternLockViewController::alertViewClickedButtonAtIndex(OVAlertView& alert,
                                                                int buttonIndex) {
    if (alert.alertTag() != kForgotAlertTag) return;
    if (buttonIndex == alert.firstOtherButtonIndex()) {
        OVBusinessManager::sharedBusinessManager().logoutUserCenter(nullptr);
        return;
    }
    if (auto* window = OVAppPatterWindow()) {
        window->setWindowLevel(platform::kWindowLevelAlert);
        window->makeKeyWindow();
    }
}
