/*
 * Builds and runs the page with the user's header above a list of rows. Constructing a page
 * registers the layout once per process; the layout builder makes the views and hands them over
 * through setOutlets, and viewDidLoad then fills them from the shared user, the local database and
 * the cached device list. Row taps and taps on the head picture become a number passed to
 * gotViewTag, which pushes a screen, opens an address or asks a question. Questions are answered
 * later in alertViewClickedButtonAtIndex, matched by alert tag, with updateURL_ carrying the
 * download address across. The position of a row in contentArray_ decides its action, so the
 * texts, icons, kLogoutRow and the tags must change together.
 */
#include "app/foundation/ov_screen_hook.h"
#include "app/album/ov_more_view_controller.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/album/ov_about_comment_view_controller.h"
#include "app/album/ov_about_us_view_controller.h"
#include "app/album/ov_more_pages.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/app_info_utility.h"
#include "app/foundation/ov_app_version_info.h"
#include "app/store/ov_db_tool.h"
#include "app/store/ov_read_again.h"
#include "app/foundation/ov_layout_rules.h"
#include "app/service/ov_business_manager.h"
#include "app/model/ov_user_info.h"
#include "platform/ui/gesture.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::LayoutAttribute;
using platform::Rect;

namespace {

constexpr const char* kCellId = "UserSettingCell";
// Index of the logout text in contentArray_. Only the look of the row hangs on it; its action
// comes from tag 9, which is 7 + 2, so a row inserted above needs both numbers moved.
constexpr int kLogoutRow = 7;
const Color kTableColor = Color::rgb255(242, 243, 248);

// The hook is a function-local static, built on the first call, so an opener can be installed
// before a page exists and one opener serves every page.
OVScreenHook<>& accountPageHook() {
    static OVScreenHook<> hook("OVUserCountManageController");
    return hook;
}

OVScreenHook<>& alarmMessagesHook() {
    static OVScreenHook<> hook("OVMsgViewController");
    return hook;
}

OVScreenHook<>& securityPageHook() {
    static OVScreenHook<> hook("OVAboutMeViewController");
    return hook;
}

// A small white text button of the header's top corner.
std::shared_ptr<platform::Button> cornerButton(const std::string& title, const Rect& frame) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom, frame);
    button->setTitle(title, platform::ControlStateNormal);
    button->setTitleColor(Color::white(), platform::ControlStateNormal);
    button->titleLabel()->setFont(platform::Font::system(13));
    button->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin);
    return button;
}

// 4.7- and 5.5-inch phones get the larger header and rows.
bool largeScreen() {
    // Compares the exact pixel size of the current mode. Any other size, larger ones too, gets the
    // smaller measures, and width and height must come in portrait order to match.
    const platform::Size mode = platform::Screen::currentModeSize();
    return (mode.width == 750 && mode.height == 1334) ||
           (mode.width == 1242 && mode.height == 2208);
}

// The head picture blurred (radius 8), its colours strengthened (saturation x1.8) and
// washed with white at 30 %, so the header's white texts stay readable over it.
platform::ImagePtr headerBackdrop(const platform::ImagePtr& head) {
    // The box is 2 x 8 + 1 = 17 pixels wide, the pixel itself and eight on either side. A failed
    // blur ends in null, which the caller passes on as no picture.
    platform::ImagePtr blurred = head->boxBlurred(2 * 8 + 1);
    if (!blurred) return nullptr;
    std::vector<uint8_t> px = blurred->rgba();
    constexpr double kSaturation = 1.8, kTint = 0.3;
    // Walks four bytes at a time; testing i + 3 keeps a trailing incomplete pixel from being read
    // past the end. The fourth byte, alpha, stays as it was.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        // The brightness has to be worked out before the inner loop, which overwrites the three
        // channels it is made from.
        const double gray = 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2];
        for (size_t c = 0; c < 3; ++c) {
            // Pushes each channel away from the gray by 1.8. For (200, 100, 50) the gray is
            // 117.65, so red becomes 265.88 and is cut to 255, green 85.88, and blue -4.12 and is
            // raised to 0. Without the clamp the cast to a byte could meet a value out of range.
            const double saturated =
                std::clamp(gray + (px[i + c] - gray) * kSaturation, 0.0, 255.0);
            // Mixes 70 % of the channel with 30 % white; the 0.5 turns the cast's cutting into
            // rounding. The example above ends as (255, 137, 77), and 77 is the darkest a channel
            // can get.
            px[i + c] = static_cast<uint8_t>(saturated * (1 - kTint) + 255 * kTint + 0.5);
        }
    }
    // The pixel size and the scale are taken from the blurred picture, so the byte count still
    // matches width x height x 4 and the point size stays the same.
    return platform::Image::fromRgba(blurred->pixelWidth(), blurred->pixelHeight(), std::move(px),
                                     blurred->scale());
}

using ovlayout::fixed;
using ovlayout::rule;

// A label that fills its header button. It takes no touches, so a tap on the number reaches the
// button under it, and its flexible width and height let it follow the button when the layout
// rules resize that.
std::shared_ptr<platform::Label> countLabel(const Rect& frame) {
    auto label = std::make_shared<platform::Label>(frame);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(Color::white());
    label->setFont(platform::Font::system(20));
    label->setUserInteractionEnabled(false);
    label->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                               platform::AutoresizingFlexibleHeight);
    return label;
}

// The header: the blurred backdrop, the round head picture, the nickname, and a strip of
// two buttons (album count, camera count) split by a thin line; the rows below.
void registerLayout() {
    // Each new page calls this function, but the builder is registered only on the first call. The
    // builder itself makes a fresh set of views whenever it runs, so pages share no views.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVMoreViewController", [](platform::Object* owner) {
            const Rect bounds = platform::Screen::bounds();
            const double w = bounds.width();
            auto view = std::make_shared<platform::View>(bounds);
            OVMoreViewController::Outlets o;

            o.upBGImg = std::make_shared<platform::ImageView>(Rect(0, 0, w, 200));
            o.upBGImg->setBackgroundColor(Color::rgb255(0, 174, 255));
            o.upBGImg->setClipsToBounds(true);
            view->addSubview(o.upBGImg);

            o.userHeader = std::make_shared<platform::ImageView>(Rect(0, 0, 70, 70));
            o.userHeader->setUserInteractionEnabled(true);
            view->addSubview(o.userHeader);

            o.nick_name = std::make_shared<platform::Label>(Rect(0, 0, w, 22));
            o.nick_name->setTextAlignment(platform::TextAlignment::Center);
            o.nick_name->setTextColor(Color::white());
            view->addSubview(o.nick_name);

            auto strip = std::make_shared<platform::View>(Rect(0, 0, w, 50));
            view->addSubview(strip);
            auto album = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                            Rect(0, 0, w / 2, 50));
            // The tags are what topMenuButtonPressed reads: 0 for the album half, 1 for the camera
            // half. The back button below also has 1, so it and the camera half do the same thing.
            album->setTag(0);
            auto cameras = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                              Rect(w / 2, 0, w / 2, 50));
            cameras->setTag(1);
            o.pics_count = countLabel(Rect(0, 0, w / 2, 50));
            o.cameras_count = countLabel(Rect(0, 0, w / 2, 50));
            album->addSubview(o.pics_count);
            cameras->addSubview(o.cameras_count);
            auto line = std::make_shared<platform::View>(Rect(w / 2, 12, 1, 26));
            line->setBackgroundColor(Color::white(1, 0.6));
            strip->addSubview(album);
            strip->addSubview(cameras);
            strip->addSubview(line);

            o.backBtn = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                           Rect(10, 28, 30, 30));
            o.backBtn->setImage(platform::Image::named("back_bar"));
            o.backBtn->setTag(1);
            view->addSubview(o.backBtn);

            // Top right, across from the back button: the alarm events and the
            // account-and-security page, which no row of the list leads to.
            o.alarmBtn = cornerButton("报警消息", Rect(w - 150, 28, 70, 30));
            o.securityBtn = cornerButton("账号与安全", Rect(w - 80, 28, 75, 30));
            view->addSubview(o.alarmBtn);
            view->addSubview(o.securityBtn);

            o.myTableview =
                std::make_shared<platform::TableView>(bounds, platform::TableViewStyle::Plain);
            view->addSubview(o.myTableview);

            // Kept as an outlet because viewDidLoad lowers it on old systems. From here down the
            // header is a chain of rules: 40 + 70 + 8 + 22 + 10 + 50 = 200 points, the height the
            // backdrop's frame starts with. On large screens the picture and the strip grow,
            // giving 40 + 90 + 8 + 22 + 10 + 60 = 230.
            o.topLayout = rule(o.userHeader, LayoutAttribute::Top, view, LayoutAttribute::Top, 40);
            o.userHeaderWidth = fixed(o.userHeader, LayoutAttribute::Width, 70);
            // Height follows width, so changing userHeaderWidth alone keeps the picture square,
            // which its round corners depend on.
            rule(o.userHeader, LayoutAttribute::Height, o.userHeader, LayoutAttribute::Width);
            rule(o.userHeader, LayoutAttribute::CenterX, view, LayoutAttribute::CenterX);
            rule(o.nick_name, LayoutAttribute::Top, o.userHeader, LayoutAttribute::Bottom, 8);
            rule(o.nick_name, LayoutAttribute::Left, view, LayoutAttribute::Left);
            rule(o.nick_name, LayoutAttribute::Right, view, LayoutAttribute::Right);
            fixed(o.nick_name, LayoutAttribute::Height, 22);
            rule(strip, LayoutAttribute::Top, o.nick_name, LayoutAttribute::Bottom, 10);
            rule(strip, LayoutAttribute::Left, view, LayoutAttribute::Left);
            rule(strip, LayoutAttribute::Right, view, LayoutAttribute::Right);
            o.tabHeight = fixed(strip, LayoutAttribute::Height, 50);
            for (const auto& half : {album, cameras}) {
                rule(half, LayoutAttribute::Top, strip, LayoutAttribute::Top);
                rule(half, LayoutAttribute::Bottom, strip, LayoutAttribute::Bottom);
                // Offset 0 and factor 0.5: each button is half as wide as the strip, whatever the
                // strip's width.
                rule(half, LayoutAttribute::Width, strip, LayoutAttribute::Width, 0, 0.5);
            }
            rule(album, LayoutAttribute::Left, strip, LayoutAttribute::Left);
            rule(cameras, LayoutAttribute::Right, strip, LayoutAttribute::Right);
            o.lineConstrait = fixed(line, LayoutAttribute::Width, 1);
            rule(line, LayoutAttribute::CenterX, strip, LayoutAttribute::CenterX);
            rule(line, LayoutAttribute::Top, strip, LayoutAttribute::Top, 12);
            // With 12 points left free above and below, the line is 50 - 24 = 26 high, or 36 in
            // the 60-point strip of large screens.
            rule(line, LayoutAttribute::Bottom, strip, LayoutAttribute::Bottom, -12);
            rule(o.upBGImg, LayoutAttribute::Top, view, LayoutAttribute::Top);
            rule(o.upBGImg, LayoutAttribute::Left, view, LayoutAttribute::Left);
            rule(o.upBGImg, LayoutAttribute::Right, view, LayoutAttribute::Right);
            // The backdrop ends where the strip ends, so it grows with the header instead of
            // needing its own height; the table starts at the same edge.
            rule(o.upBGImg, LayoutAttribute::Bottom, strip, LayoutAttribute::Bottom);
            rule(o.myTableview, LayoutAttribute::Top, strip, LayoutAttribute::Bottom);
            rule(o.myTableview, LayoutAttribute::Left, view, LayoutAttribute::Left);
            rule(o.myTableview, LayoutAttribute::Right, view, LayoutAttribute::Right);
            rule(o.myTableview, LayoutAttribute::Bottom, view, LayoutAttribute::Bottom);

            // Only a page of this class gets its view, button actions and outlets set here; for
            // another owner the view is merely returned.
            if (auto* screen = dynamic_cast<OVMoreViewController*>(owner)) {
                screen->setView(view);
                // The page owns the buttons through its outlets and the buttons own these blocks.
                // A strong pointer in a block would close that ring and the page would never be
                // freed, so each block locks a weak one when tapped.
                std::weak_ptr<platform::Object> weak = screen->weak_from_this();
                for (const auto& button : {album, cameras, o.backBtn}) {
                    button->addTarget(
                        platform::ControlEventTouchUpInside, [weak](platform::Control& sender) {
                            if (auto s =
                                    std::dynamic_pointer_cast<OVMoreViewController>(weak.lock()))
                                s->topMenuButtonPressed(sender);
                        });
                }
                o.alarmBtn->addTarget(
                    platform::ControlEventTouchUpInside, [weak](platform::Control&) {
                        if (auto s = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock()))
                            s->openAlarmMessages();
                    });
                o.securityBtn->addTarget(
                    platform::ControlEventTouchUpInside, [weak](platform::Control&) {
                        if (auto s = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock()))
                            s->openSecurityPage();
                    });
                screen->setOutlets(o);
            }
            return std::vector<std::shared_ptr<platform::Object>>{view};
        });
    });
}

}  // namespace

std::shared_ptr<OVMoreViewController> OVMoreViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVMoreViewController>(nibName);
}

OVMoreViewController::OVMoreViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    // Registration comes with construction, so the layout is known under its name before the view
    // of this page can be asked for.
    registerLayout();
}

void OVMoreViewController::setAccountPageOpener(ScreenOpener opener) {
    accountPageHook().set(std::move(opener));
}

void OVMoreViewController::setAlarmMessagesOpener(ScreenOpener opener) {
    alarmMessagesHook().set(std::move(opener));
}

void OVMoreViewController::setSecurityPageOpener(ScreenOpener opener) {
    securityPageHook().set(std::move(opener));
}

// The opener is asked at each tap, not when the page is made, so one installed later also serves a
// page that already exists. push ignores a null screen.
void OVMoreViewController::openAlarmMessages() {
    push(alarmMessagesHook().open());
}

void OVMoreViewController::openSecurityPage() {
    push(securityPageHook().open());
}

// Adjusts the layout first and reads it afterwards: the large-screen widths must be in place
// before the corner radius is taken from them. Each outlet is tested, so a page whose layout set
// none of them still loads.
void OVMoreViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    // Before iOS 7 a view starts below the 20-point status bar instead of under it, so the top gap
    // shrinks from 40 to 20 to leave the picture at the same height on the screen.
    if (!platform::Screen::systemVersionAtLeast(7) && o_.topLayout)
        o_.topLayout->setConstant(o_.topLayout->constant() - 20);
    if (largeScreen()) {
        if (o_.userHeaderWidth) o_.userHeaderWidth->setConstant(90);
        if (o_.tabHeight) o_.tabHeight->setConstant(60);
        if (o_.pics_count) o_.pics_count->setFont(platform::Font::system(24));
        if (o_.cameras_count) o_.cameras_count->setFont(platform::Font::system(24));
    }
    if (o_.backBtn) {
        o_.backBtn->layer().cornerRadius = 1.5;
        o_.backBtn->setClipsToBounds(true);
    }
    if (o_.lineConstrait) o_.lineConstrait->setConstant(0.5);

    OVUserInfo& user = OVUserInfo::sharedUser();
    if (o_.userHeader) {
        o_.userHeader->setImage(user.head_img());
        o_.userHeader->setClipsToBounds(true);
        // Half the width makes the square picture a circle: 90 gives 45 on large screens, 70 gives
        // 35 elsewhere. 70 also stands in when the layout left no width rule.
        const double width = o_.userHeaderWidth ? o_.userHeaderWidth->constant() : 70;
        o_.userHeader->layer().cornerRadius = width / 2;
        o_.userHeader->layer().borderWidth = 2;
        o_.userHeader->layer().borderColor = Color::white();
        // The recogniser hangs on a picture this page owns, so the block holds the page weakly, as
        // the button blocks do.
        std::weak_ptr<platform::Object> weak = weak_from_this();
        o_.userHeader->addGestureRecognizer(
            std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
                if (auto s = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock()))
                    s->editeBtnAction();
            }));
    }
    // A blurred copy of a real head picture behind the header; the default one stays plain.
    if (o_.upBGImg && user.isLoadHeaderSuc() && !user.isTheDefaultHeader()) {
        // When the blur fails this sets a null image, and the backdrop's blue background colour is
        // what remains behind the texts.
        if (auto head = user.head_img()) o_.upBGImg->setImage(headerBackdrop(head));
    }

    // Read again after a read that met damage: the store was repaired before it failed.
    const auto read = readAgainIfFailed([] { return OVDBTool::countMediaFile(); });
    // The failure is remembered apart from the figures, because the empty dictionary put in place
    // of a failed read would otherwise look like an album with nothing in it. With 12 photos and 3
    // videos the label reads "15 张", after a failed read "-- 张".
    const bool uncounted = read.failed();
    const platform::Dict counts = read.valueOr(platform::Value::dict());
    const int pictures =
        static_cast<int>(counts["photoCount"].integerValue() + counts["videoCount"].integerValue());
    // A count the store could not make is shown as none, as the album's header does.
    if (o_.pics_count)
        o_.pics_count->setText((uncounted ? std::string("--") : std::to_string(pictures)) + " 张");
    const auto cached = OVMyDeviceManager::sharedMyDeviceManager().cacheMyDevieceList();
    if (o_.cameras_count)
        o_.cameras_count->setText(std::to_string(cached.dataArray.size()) + " 台");

    addTableView();
}

// Fills the row lists and connects the table. An empty text is a gap between groups, not a missing
// entry, and it counts as a row: the six texts and three gaps here make rows 0 to 8. Both lists
// are filled only while empty, so calling this again keeps what they hold.
void OVMoreViewController::addTableView() {
    if (contentArray_.empty())
        contentArray_ = {"官方微博", "意见反馈", "常见问题", "版本更新", "",
                         "关于",     "",         "退出登录", ""};
    if (imageNameArray_.empty())
        imageNameArray_ = {
            "sina_icon", "feedback", "commonProblem", "checkNewVersion", "", "about", "", "",
            "",          ""};
    // Without a table from the layout the page makes one as large as its view. A table that
    // already sits in the view is not added again, which keeps its place and its rules.
    if (!o_.myTableview) {
        o_.myTableview = std::make_shared<platform::TableView>(view()->bounds(),
                                                               platform::TableViewStyle::Plain);
    }
    o_.myTableview->setBackgroundColor(kTableColor);
    o_.myTableview->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    if (o_.myTableview->superview() != view()) view()->addSubview(o_.myTableview);
    // The table gets weak pointers to the page, since the page owns the table and would otherwise
    // keep itself alive through it.
    o_.myTableview->setDataSource(weakAs<platform::TableViewDataSource>());
    o_.myTableview->setDelegate(weakAs<platform::TableViewDelegate>());
}

void OVMoreViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    // Read again at each appearance, so a nickname changed on another screen shows when the user
    // comes back. A user without one gets an empty label.
    if (o_.nick_name) o_.nick_name->setText(OVUserInfo::sharedUser().nickname().value_or(""));
    navigationItem().setHidesBackButton(true);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

// On the first push the page learns its navigation stack only after it started to appear.
void OVMoreViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    // Acts only if the bar is still showing, so nothing is done twice when viewWillAppear already
    // reached the navigation controller. The page is on screen by now, hence no animation.
    if (auto* nav = navigationController(); nav && !nav->isNavigationBarHidden())
        nav->setNavigationBarHidden(true, false);
}

// The hidden bar belongs to the whole navigation stack, not to this page, so it is given back
// before the next screen shows.
void OVMoreViewController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

// Reloads the rows only; the header's picture and counts are set in viewDidLoad and stay as they
// are.
void OVMoreViewController::refresh() {
    if (o_.myTableview) o_.myTableview->reloadData();
}

void OVMoreViewController::reloadData() {
    if (o_.myTableview) o_.myTableview->reloadData();
}

// ---- actions

void OVMoreViewController::push(const std::shared_ptr<platform::ViewController>& screen) {
    if (!screen) return;
    setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// Row n arrives as tag n + 2, so the nine rows give 2 to 10, of which 6, 8 and 10 are the gaps and
// fall to the default. Tag 0 comes from the head picture. 10003 and 10004 lie beyond what a row
// can produce and need a caller that passes them directly.
void OVMoreViewController::gotViewTag(int tag, platform::View*) {
    switch (tag) {
        case 0: {
            push(accountPageHook().open());
            break;
        }
        case 2:
            platform::Application::shared().openURL(ovweb::microblogPage());
            break;
        case 3:
            push(OVAboutCommentViewController::init());
            break;
        case 4: {
            auto page = OVBuyEquipmentViewController::init();
            page->setTitle("常见问题");
            page->setUrl(ovweb::webPage("/wap/iosxcjvhakyewdhsfajk.html"));
            push(page);
            break;
        }
        case 5:
            PushToVersionUprate();
            break;
        case 7:
            push(OVAboutUsViewController::initWithNibName("OVAboutUsViewController"));
            break;
        case 9:
            PushToLogout();
            break;
        case 10003: {
            auto page = OVBuyEquipmentViewController::init();
            page->setTitle("购买摄像机");
            push(page);
            break;
        }
        case 10004:
            push(OVTellFriendViewController::initWithNibName("OVTellFriendViewController"));
            break;
        default:
            break;
    }
}

void OVMoreViewController::editeBtnAction() {
    gotViewTag(0, o_.userHeader.get());
}

void OVMoreViewController::topMenuButtonPressed(platform::View& sender) {
    if (sender.tag() == 1) {
        if (auto* nav = navigationController()) nav->popToRootViewController(true);
    } else if (sender.tag() == 0) {
        if (auto* tabs = tabBarController()) tabs->setSelectedIndex(1);
    }
}

// Asks the server and keeps a toast up until the answer. Both callbacks take the toast down before
// they show anything else, and both do nothing if the page has gone meanwhile. A newer version
// leads to an alert, whose answer arrives in alertViewClickedButtonAtIndex.
void OVMoreViewController::PushToVersionUprate() {
    showToast(0, "", false);
    std::weak_ptr<platform::Object> weak = weak_from_this();
    OVBusinessManager::sharedBusinessManager().checkAppVersion(
        [weak](const platform::Dict& reply) {
            auto self = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock());
            if (!self) return;
            self->dismissToast();
            OVAppVersionInfo info = OVAppVersionInfo::initWithJson(reply);
            if (!info.hasNewVersion()) {
                self->showToast(2, "当前App已经是最新版本");
                return;
            }
            // A member the answer lacks reads "(null)" in the record; it is no address and
            // no release note.
            const auto given = [](const std::string& v) {
                return v == "(null)" ? std::string() : v;
            };
            // Stored before the alert is shown, because the tap on its button comes in a separate
            // call that knows nothing of this reply.
            self->updateURL_ = given(info.url());
            OVAlertView::alertViewWithTitle("发现新版本", given(info.desc()), weak, 0, self.get(),
                                            "取消", "确认", std::nullopt, kVersionAlertTag);
        },
        [weak](const std::string& message) {
            auto self = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock());
            if (!self) return;
            self->dismissToast();
            self->showToast(2, message);
        });
}

// Only asks. The logout starts in alertViewClickedButtonAtIndex, when the button with index 1 is
// tapped under kLogoutAlertTag.
void OVMoreViewController::PushToLogout() {
    OVAlertView::alertViewWithTitle("退出登录", "退出后将无法观看您的摄像机了，是否继续退出？",
                                    weak_from_this(), 0, this, "暂不退出", "继续退出", std::nullopt,
                                    kLogoutAlertTag);
}

void OVMoreViewController::logout_() {
    showToast(0, "正在退出登录", false);
    std::weak_ptr<platform::Object> weak = weak_from_this();
    // The completion block is given no result, so the toast goes away in the same manner whatever
    // came of the request.
    OVBusinessManager::sharedBusinessManager().logoutUserCenter([weak] {
        if (auto self = std::dynamic_pointer_cast<OVMoreViewController>(weak.lock()))
            self->dismissToast();
    });
}

// Serves both alerts of the page and tells them apart by tag. Index 1 is the confirming button in
// each; any other index changes nothing but the stored address.
void OVMoreViewController::alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) {
    if (alert.alertTag() == kVersionAlertTag) {
        if (buttonIndex == 1 && !updateURL_.empty())
            platform::Application::shared().openURL(updateURL_);
        // Cleared after either button, so an address from one check cannot be opened by a later
        // alert. If the reply had no address, confirming opens nothing.
        updateURL_.clear();
    } else if (alert.alertTag() == kLogoutAlertTag && buttonIndex == 1) {
        logout_();
    }
}

// ---- table

int OVMoreViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return static_cast<int>(contentArray_.size());
}

double OVMoreViewController::tableViewHeightForRow(platform::TableView&, platform::IndexPath path) {
    // The test for a negative row comes first, since the cast would turn -1 into a huge number.
    // Rows outside the list get no height.
    if (path.row < 0 || static_cast<size_t>(path.row) >= contentArray_.size()) return 0;
    // Gaps are half as high as a normal 44-point row. The whole list is 6 x 44 + 3 x 22 = 330
    // points, plus 22 for the section header; on large screens 6 x 49 + 66 = 360 plus 22.
    if (contentArray_[path.row].empty()) return 22;
    return largeScreen() ? 49 : 44;
}

double OVMoreViewController::tableViewHeightForHeader(platform::TableView&, int) {
    return 22;
}

std::shared_ptr<platform::View> OVMoreViewController::tableViewViewForHeader(platform::TableView&,
                                                                             int) {
    auto header = std::make_shared<platform::View>(Rect(0, 0, view()->bounds().width(), 22));
    // Clear, so the table's own colour shows through and the header looks like one more gap.
    header->setBackgroundColor(Color::clear());
    return header;
}

// Cells are reused between rows, so what differs from row to row is set on each call: text, icon
// and background for all, alignment and colour for rows with text. A property set in one branch
// only would leak into the next row that gets the cell.
std::shared_ptr<platform::TableViewCell> OVMoreViewController::tableViewCellForRow(
    platform::TableView& table, platform::IndexPath path) {
    auto cell = table.dequeueReusableCell(kCellId);
    if (!cell) {
        cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         kCellId);
        cell->textLabel()->setFont(platform::Font::system(18));
        // The hairline at the top edge is added only when a cell is made; adding it below would
        // stack another line on the cell at each reuse.
        auto line =
            std::make_shared<platform::View>(Rect(0, 0, platform::Screen::bounds().width(), 0.5));
        line->setBackgroundColor(Color::rgb255(211, 211, 211));
        cell->addSubview(line);
    }
    const size_t row = static_cast<size_t>(path.row);
    // The table needs a cell even for a row outside the list, so it gets one without content.
    if (path.row < 0 || row >= contentArray_.size()) return cell;
    const std::string& text = contentArray_[row];
    cell->textLabel()->setText(text);
    // One side of the choice is a temporary, so the result is a copy, and binding it to a const
    // reference keeps it alive to the end of the function.
    const std::string& icon = row < imageNameArray_.size() ? imageNameArray_[row] : std::string();
    cell->imageView()->setImage(icon.empty() ? nullptr : platform::Image::named(icon));
    cell->textLabel()->setBackgroundColor(Color::clear());
    // A gap takes the table's colour and leaves early. Its hairline stays and closes the group
    // above it.
    if (text.empty()) {
        cell->contentView()->setBackgroundColor(kTableColor);
        return cell;
    }
    cell->contentView()->setBackgroundColor(Color::white());
    if (path.row == kLogoutRow) {
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
        cell->textLabel()->setTextColor(Color::rgb255(217, 67, 67));
    } else {
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Left);
        cell->textLabel()->setTextColor(Color::rgb255(67, 67, 67));
    }
    return cell;
}

void OVMoreViewController::tableViewDidSelectRow(platform::TableView& table,
                                                 platform::IndexPath path) {
    // The offset of 2 keeps rows clear of tags 0 and 1; row 7, for example, arrives as 9 and asks
    // about the logout. Gaps can be tapped too, but their tags have no case.
    gotViewTag(path.row + 2, nullptr);
    table.deselectRow(path, false);
}
