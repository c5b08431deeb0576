#pragma once

// What the two login screens and the registration screen share: the form's screen, fields
// and checks, the login request, and the road from a login screen to the registration screen.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/account/ov_gregist_view_controller.h"
#include "app/foundation/ov_drawn_widgets.h"
#include "app/foundation/string_helpers.h"
#include "app/service/ov_business_manager.h"
#include "app/service/ov_monster_error.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace accountform {

struct FormScreen {
    std::shared_ptr<platform::View> view;
    std::shared_ptr<platform::ScrollView> scroll;
};

// The grey screen and the scroll view the form sits in, which only the code scrolls.
inline FormScreen formScreen(const platform::Rect& screen) {
    auto view = std::make_shared<platform::View>(screen);
    view->setBackgroundColor(platform::Color::rgb255(236, 236, 236));
    auto scroll = std::make_shared<platform::ScrollView>(screen);
    scroll->setScrollEnabled(false);
    view->addSubview(scroll);
    return {view, scroll};
}

// A form field: dark text, typed as it is (no capitals, no corrections).
inline std::shared_ptr<OVPlacehoderTextField> formField(const platform::Rect& frame,
                                                        const std::string& placeholder) {
    auto f = std::make_shared<OVPlacehoderTextField>(frame);
    f->setPlaceholder(placeholder);
    f->setTextColor(platform::Color::rgb255(67, 67, 67));
    f->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
    f->setAutocorrectionType(platform::TextAutocorrectionType::No);
    return f;
}

// The localized complaint about an empty account name or password, in that order.
inline std::optional<std::string> missingNameOrPassword(const std::string& name,
                                                        const std::string& password) {
    if (name.empty()) return OVLocalized("the account name cann't be nil");
    if (password.empty()) return OVLocalized("the password cann't be nil");
    return std::nullopt;
}

// 6 to 20 characters, counted as typed.
inline bool passwordLengthFits(const std::string& password) {
    const size_t length = platform::text::utf16Length(password);
    return length >= 6 && length <= 20;
}

// Sends the login typed into `login`'s form, its spinner up; name and password go with their
// spaces trimmed. The spinner sits on the window and takes every tap: it goes with the
// answer, also when the screen went meanwhile. A success keeps the screen until its owner
// has heard of it. `answered` runs first on either answer while the screen is there,
// `failed` after it on a failure.
template <class Login>
void sendLogin(Login& login, const std::string& name, const std::string& password,
               const std::optional<std::string>& sc, const std::optional<std::string>& captcha,
               std::function<void(Login&)> answered,
               std::function<void(Login&, const platform::Dict&)> failed) {
    auto trimmed = [](const std::string& s) {
        return AdditionsFunction::trimBeginAndEnd(s).value_or("");
    };
    std::weak_ptr<Login> weak = login.template weakAs<Login>();
    std::weak_ptr<platform::ProgressHUD> spinner = login.hud();
    OVBusinessManager::sharedBusinessManager().loginWithUsernameAndCaptcha(
        trimmed(name), trimmed(password), sc, captcha,
        [strong = login.template sharedAs<Login>(), answered](const platform::Dict&) {
            answered(*strong);
            if (auto d = strong->delegate()) d->viewControllerDidLogIn(*strong);
            strong->dismissToast();
        },
        [weak, spinner, answered, failed](const platform::Dict& reply) {
            auto self = weak.lock();
            if (!self) {
                if (auto s = spinner.lock()) s->hide(false);
                return;
            }
            answered(*self);
            failed(*self, reply);
        });
}

// Pushes the registration screen over `login`. A registration logs the new account in; when
// `login` is the root of the stack (as at first start), its owner hears of it as of a login of
// its own.
template <class Login>
void pushRegistration(Login& login) {
    auto regist = OVGregistViewController::initWithNibName("OVGregistViewController");
    regist->setIsFromGuide(false);
    std::weak_ptr<Login> weak = login.template weakAs<Login>();
    regist->setOnLoggedIn([weak](platform::ViewController& root) {
        auto self = weak.lock();
        if (!self || &root != self.get()) return false;
        auto d = self->delegate();
        if (d) d->viewControllerDidLogIn(*self);
        return d != nullptr;
    });
    if (auto* nav = login.navigationController()) nav->pushViewController(regist, true);
}

}  // namespace accountform
