#include "app/account/ov_login_vc.h"

#include <mutex>

#include "app/service/ov_business_manager.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"

using platform::Color;
using platform::Rect;

namespace {

void registerLayout() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVLoginVC", [](platform::Object* owner) {
            const double w = platform::Screen::bounds().width();
            auto view = std::make_shared<platform::View>(platform::Screen::bounds());
            auto account = std::make_shared<platform::TextField>(Rect(20, 40, w - 40, 44));
            account->setPlaceholder("手机号/邮箱");
            account->setKeyboardType(platform::KeyboardType::ASCIICapable);
            account->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
            account->setBackgroundColor(Color::white());
            auto password = std::make_shared<platform::TextField>(Rect(20, 94, w - 40, 44));
            password->setPlaceholder("密码");
            password->setSecureTextEntry(true);
            password->setBackgroundColor(Color::white());
            auto login = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                            Rect(20, 160, w - 40, 44));
            login->setTitle("登录");
            login->setTitleColor(Color::white());
            login->setBackgroundColor(Color::rgb255(0, 174, 255));
            view->addSubview(account);
            view->addSubview(password);
            view->addSubview(login);
            if (auto* screen = dynamic_cast<OVLoginVC*>(owner)) {
                screen->setView(view);
                screen->setOutlets(account, password, login);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVLoginVC> OVLoginVC::initWithNibName(const std::string& nibName) {
    registerLayout();
    return std::make_shared<OVLoginVC>(nibName);
}

OVLoginVC::OVLoginVC(std::string nibName) : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

void OVLoginVC::setOutlets(std::shared_ptr<platform::TextField> account,
                           std::shared_ptr<platform::TextField> password,
                           std::shared_ptr<platform::Button> login) {
    account_ = std::move(account);
    password_ = std::move(password);
    login_ = std::move(login);
}

void OVLoginVC::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("登录");
    if (account_) {
        account_->setText(platform::UserDefaults::standard().stringForKey("signedUpName"));
    }
    auto weak = weakAs<OVLoginVC>();
    if (login_) {
        login_->addAction(platform::ControlEventTouchUpInside, [weak] {
            if (auto self = weak.lock()) self->loginAction();
        });
    }
}

void OVLoginVC::loginAction() {
    if (loggingIn_ || !account_ || !password_) return;
    const std::string account = platform::text::trim(account_->text());
    const std::string password = password_->text();
    if (account.empty() || password.empty()) {
        showToast(2, "请输入账号和密码");
        return;
    }
    view()->endEditing(true);
    loggingIn_ = true;
    showToast(0, "正在登录…");
    auto weak = weakAs<OVLoginVC>();
    OVBusinessManager::sharedBusinessManager().loginWithUsername(
        account, password,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->loggingIn_ = false;
            self->dismissToast();
            if (auto d = self->delegate_.lock()) d->viewControllerDidLogIn(*self);
        },
        [weak](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->loggingIn_ = false;
            std::string message = reply["errorMsg"].isText() ? reply["errorMsg"].text() : "";
            self->showToast(2, message.empty() ? "登录失败" : message);
        });
}
