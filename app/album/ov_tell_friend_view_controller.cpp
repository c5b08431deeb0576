/*
 * Offers three share channels and, on a separate screen, prints the address book to the console.
 * On the share page the two WeChat buttons go through send, which gives the delegate a scene and
 * then has it send; the delegate, by default an OVAppRecommendationSender, turns that into a
 * WeChat request. The Sina button bypasses the delegate and only shows a note. As in other screens
 * with a registered layout, the builder supplies the outlets that viewDidLoad wires up.
 */
#include "app/album/ov_tell_friend_view_controller.h"

#include <future>
#include <mutex>

#include "app/foundation/ov_app_kits.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_layout_rules.h"
#include "platform/device/address_book.h"
#include "platform/foundation/log.h"
#include "platform/ui/interface.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

// The three channel rows over the (empty) menu table, and the cancel button under them.
void registerLayout() {
    // The constructor calls this for each page it makes, while the builder needs registering only
    // once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVTellFriendViewController", [](platform::Object* owner) {
            using ovlayout::fixed;
            using ovlayout::rule;
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width();
            auto view = std::make_shared<platform::View>(bounds);
            OVTellFriendViewController::Outlets o;
            // The table has no height and is added before the buttons, so it lies beneath them and
            // takes no room from the rows.
            o.meunTableView = std::make_shared<platform::TableView>(
                Rect(0, 0, w, 0), platform::TableViewStyle::Plain);
            o.meunTableView->setBackgroundColor(Color::clear());
            view->addSubview(o.meunTableView);
            const char* titles[] = {"微信好友", "微信朋友圈", "新浪微博"};
            std::shared_ptr<platform::View> above;
            std::shared_ptr<platform::Button> rows[3];
            for (int i = 0; i < 3; ++i) {
                auto b = std::make_shared<platform::Button>();
                b->setTitle(titles[i]);
                b->setTitleColor(Color::rgb255(51, 51, 51));
                if (i == 2) b->setImage(platform::Image::named("sina_icon"));
                b->setBackgroundColor(Color::white());
                b->setTag(i);
                view->addSubview(b);
                rule(b, LayoutAttribute::Left, view, LayoutAttribute::Left);
                fixed(b, LayoutAttribute::Width, w);
                fixed(b, LayoutAttribute::Height, 49);
                // The first row starts 20 points from the top and each later one leaves a 1 point
                // gap under its predecessor, which puts the tops at 20, 70 and 120.
                if (above)
                    rule(b, LayoutAttribute::Top, above, LayoutAttribute::Bottom, 1);
                else
                    rule(b, LayoutAttribute::Top, view, LayoutAttribute::Top, 20);
                above = b;
                rows[i] = b;
            }
            // The outlets are tied to the rows by index, so the order of the titles decides which
            // action a row gets; reordering one means reordering the other.
            o.friendsBtn = rows[0];
            o.groupBtn = rows[1];
            o.sinaBtn = rows[2];
            o.CancelShareBtn = std::make_shared<platform::Button>();
            o.CancelShareBtn->setTitle("取消");
            o.CancelShareBtn->setTitleColor(Color::white());
            o.CancelShareBtn->setBackgroundColor(Color::rgb255(0, 174, 255));
            view->addSubview(o.CancelShareBtn);
            rule(o.CancelShareBtn, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
            // After the loop, above is the last row, which ends at 169, so the button starts at
            // 199.
            rule(o.CancelShareBtn, LayoutAttribute::Top, above, LayoutAttribute::Bottom, 30);
            // Centred and 40 points narrower than the screen, the button keeps a margin of 20 on
            // either side.
            fixed(o.CancelShareBtn, LayoutAttribute::Width, w - 40);
            fixed(o.CancelShareBtn, LayoutAttribute::Height, 44);
            if (auto* screen = dynamic_cast<OVTellFriendViewController*>(owner)) {
                screen->setView(view);
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

// ---- sender

void OVAppRecommendationSender::changeScene(int32_t scene) {
    // The scene is only stored here and stays in force for later sends until it is changed again.
    scene_ = scene;
}

void OVAppRecommendationSender::sendRecommendation() {
    auto& kit = WeChatKit::shared();
    // WeChat is opened before the request is built; if that fails, the user gets a note and
    // nothing is sent.
    if (!kit.openWXApp()) {
        OVAppWindowNote("未能打开微信，请稍后重试", 1.0);
        return;
    }
    SendMessageToWXReq request;
    // With bText false the request carries the message filled in below instead of plain text.
    request.bText = false;
    request.scene = scene_;
    request.message.title = kTitle;
    // Scene 1 is the Moments timeline, where the post goes out with its title and thumbnail only;
    // a chat, scene 0, gets the description as well.
    if (scene_ != 1) request.message.description = kDescription;
    request.message.thumbImage = platform::Image::named("Icon-120");
    kit.sendReq(request);
}

// ---- tell-a-friend page

std::shared_ptr<OVTellFriendViewController> OVTellFriendViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVTellFriendViewController>(nibName);
}

OVTellFriendViewController::OVTellFriendViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    registerLayout();
}

void OVTellFriendViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setBackBarWithImage(nullptr);
    if (o_.CancelShareBtn) {
        o_.CancelShareBtn->setClipsToBounds(true);
        o_.CancelShareBtn->layer().cornerRadius = 6;
    }
    // A delegate set before the view loads is kept; the default sender only fills the gap.
    if (!delegate_) delegate_ = std::make_shared<OVAppRecommendationSender>();
    setTitle(platform::Resources::localizedString("Tell a friend", "TesselOkavo", ""));
    std::weak_ptr<platform::Object> weak = weak_from_this();
    // Ties a button to a member function and skips a null outlet. The handler keeps a weak
    // pointer, because the page owns the button and the button owns the handler; a tap after the
    // page is gone does nothing.
    auto wire = [weak](const std::shared_ptr<platform::Button>& b,
                       void (OVTellFriendViewController::*action)(platform::View*)) {
        if (!b) return;
        b->addTarget(platform::ControlEventTouchUpInside, [weak, action](platform::Control& c) {
            if (auto self = std::dynamic_pointer_cast<OVTellFriendViewController>(weak.lock()))
                ((*self).*action)(&c);
        });
    };
    wire(o_.friendsBtn, &OVTellFriendViewController::ShareToFriends);
    wire(o_.groupBtn, &OVTellFriendViewController::ShareToFriendsGroup);
    wire(o_.sinaBtn, &OVTellFriendViewController::ShareToSina);
}

void OVTellFriendViewController::send(int32_t scene) {
    if (!delegate_) return;
    // The scene has to be set first, since sendRecommendation reads the stored value. A tap on the
    // Moments row, for example, arrives as send(1), stores 1 and then sends without a description;
    // in the opposite order it would use the scene of the previous tap.
    delegate_->changeScene(scene);
    delegate_->sendRecommendation();
}

void OVTellFriendViewController::ShareToFriends(platform::View*) {
    send(0);
}

void OVTellFriendViewController::ShareToFriendsGroup(platform::View*) {
    send(1);
}

void OVTellFriendViewController::ShareToSina(platform::View*) {
    OVAppWindowNote(kSinaText, 2.0);
}

// ---- contacts screen

std::shared_ptr<OVAddressBookViewController> OVAddressBookViewController::init() {
    return std::make_shared<OVAddressBookViewController>();
}

void OVAddressBookViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    readAllPeoples();
}

void OVAddressBookViewController::readAllPeoples() {
    auto& book = platform::AddressBook::shared();
    // Without an address book the method ends here, before the user is asked for access.
    if (!book.create()) return;
    // The answer comes on another thread; whether access was granted shows in the list.
    auto answered = std::make_shared<std::promise<void>>();
    // A promise cannot be copied, so the handler shares it by pointer, which also keeps it alive
    // until set_value has returned. The wait holds up the calling thread, here viewDidLoad, and
    // relies on exactly one answer: with none it would not end, and a second set_value would
    // throw.
    auto done = answered->get_future();
    book.requestAccess([answered](bool) { answered->set_value(); });
    done.wait();
    // Fields may be absent; they print as "(null)", so each contact yields the same lines for its
    // single-valued fields.
    auto text = [](const platform::AddressBookPerson::Text& v) {
        return v ? *v : std::string("(null)");
    };
    for (const auto& p : book.people()) {
        platform::console("First name:" + text(p.firstName));
        platform::console("Last name:" + text(p.lastName));
        platform::console("Nickname:" + text(p.nickname));
        platform::console("Company name:" + text(p.organization));
        platform::console("Job Title:" + text(p.jobTitle));
        platform::console("Department name:" + text(p.department));
        // Addresses are numbered from 0 for each contact, giving "Emails0:", "Emails1:" and so on;
        // a contact without any gets no such line. The phones below follow the same pattern.
        for (size_t i = 0; i < p.emails.size(); ++i)
            platform::console("Emails" + std::to_string(i) + ":" + p.emails[i]);
        platform::console("Birthday:" + text(p.birthday));
        platform::console("Note:" + text(p.note));
        for (size_t i = 0; i < p.phones.size(); ++i)
            platform::console("tmpPhoneIndex" + std::to_string(i) + ":" + p.phones[i]);
    }
}
