/*
 * Shows who a camera is shared with, as a table of members, pending invitations and cards that
 * invite someone new. The stored list fills the table first; the service's answer then replaces it
 * and is written back on a serial queue. An invitation fetches a share code, offers a sheet, adds
 * a pending card and hands the code to WeChat, and the card is taken back if the sending fails.
 * shareCode_ carries the code between those steps, and also from the withdrawal question to its
 * answer. The text-message route, fed by the contact picker, touches neither the list nor that
 * code.
 */
#include "app/sharing/ov_share_my_camera_view_controller.h"

#include <algorithm>

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_kits.h"
#include "app/store/ov_db_tool.h"
#include "app/model/ov_sharer_info.h"
#include "app/service/app_configuration.h"
#include "app/sharing/ov_family_info_view_controller.h"
#include "app/sharing/ov_share_view.h"
#include "app/sharing/ov_sharer_cell.h"
#include "app/sharing/ov_wechat_sender.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;

namespace {

OVMyDeviceManager& manager() {
    return OVMyDeviceManager::sharedMyDeviceManager();
}

constexpr const char* kNoWeChat = "您未安装微信或微信版本过低，不支持微信分享！";

}  // namespace

// The static flag makes the registration run once per process, at the first construction, however
// many of these screens are made later.
OVShareMyCameraViewController::OVShareMyCameraViewController(const std::string& nibName,
                                                             std::shared_ptr<OVDeviceInfo> device)
    : OVBaseViewController(nibName), device_(std::move(device)) {
    // The page is built in code inside its layout's one view.
    static const bool registered =
        (platform::registerPlainInterface("OVShareMyCameraViewController"), true);
    (void)registered;
}

std::shared_ptr<OVShareMyCameraViewController> OVShareMyCameraViewController::initWithNibName(
    const std::string& nibName, std::shared_ptr<OVDeviceInfo> device) {
    return std::make_shared<OVShareMyCameraViewController>(nibName, std::move(device));
}

// Needs myLbl_ to exist, so viewDidLoad() creates the label before it calls this. The label is 51
// high and ends at 126 on a large screen (75 + 51) or 121 on others (70 + 51), inside the header's
// 130.
std::shared_ptr<platform::View> OVShareMyCameraViewController::makeHeader() const {
    const double width = platform::Screen::bounds().width();
    const bool large = OVSharerCell::largeScreen();
    auto header = std::make_shared<platform::View>(Rect(0, 0, width, 130));
    header->setBackgroundColor(Color::clear());
    auto title = std::make_shared<platform::Label>(Rect(0, 31, width, 28));
    title->setText("邀请家人一起观看");
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setFont(platform::Font::system(large ? 28 : 22));
    title->setTextColor(Color::rgb255(230, 59, 83));
    title->setBackgroundColor(Color::clear());
    header->addSubview(title);
    myLbl_->setFrame(Rect(20, large ? 75 : 70, width - 40, 51));
    header->addSubview(myLbl_);
    return header;
}

void OVShareMyCameraViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    const Rect bounds = view()->bounds();
    // Null when the application's delegate does not implement the WeChat interface; gotoWeChat()
    // tests for that before it sends.
    delegate_ = std::dynamic_pointer_cast<sendMsgToWeChatViewDelegate>(
        platform::Application::shared().delegate());

    tableView_ = std::make_shared<platform::TableView>(bounds, platform::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                    platform::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(Color::clear());
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    tableView_->setSeparatorInset(platform::EdgeInsets{});
    tableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    tableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    view()->addSubview(tableView_);

    myLbl_ = std::make_shared<platform::Label>();
    myLbl_->setText(
        "家人的手机装上Tessel智能摄像机后，可以通过手机随时照看家中小孩、看看爸妈，还能通过手机与他"
        "们"
        "说说话，让家庭更温馨。");
    myLbl_->setTextAlignment(platform::TextAlignment::Left);
    myLbl_->setNumberOfLines(0);
    myLbl_->setFont(platform::Font::system(OVSharerCell::largeScreen() ? 14 : 12));
    myLbl_->setBackgroundColor(Color::clear());
    tableView_->setTableHeaderView(makeHeader());

    // The screen's own back button: the navigation bar is hidden here.
    const double top = platform::Screen::systemVersionAtLeast(7) ? 20 : 0;
    // The button sits at y 26 from system version 7 on (20 + 6), where the view reaches under the
    // status bar, and at y 6 before that.
    backBtn_ =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(10, top + 6, 32, 32));
    backBtn_->setImage(platform::Image::named("back_bar"));
    backBtn_->layer().cornerRadius = 1.5;
    backBtn_->setClipsToBounds(true);
    auto weak = weakAs<OVShareMyCameraViewController>();
    backBtn_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->backView();
    });
    // Added after the table, so the button lies above it and stays in place while the rows scroll.
    view()->addSubview(backBtn_);

    setBackBarWithImage(nullptr);
    setRightBarWithImage(platform::Image::named("refresh"), [weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

void OVShareMyCameraViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // Coming back to the screen reloads the list, unless a request is still out; its answer will
    // fill the table.
    if (!refreshing()) refresh();
}

// A pushed screen hears viewWillAppear before it joins the stack: the bar is hidden again
// once it shows.
void OVShareMyCameraViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

// The bar is hidden for this screen alone, so it is given back before the next one shows.
void OVShareMyCameraViewController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void OVShareMyCameraViewController::backView() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// Loads the list in two steps: what the store holds is shown at once, then the service's list
// takes its place. If the service fails, the stored rows stay on show under the error message.
void OVShareMyCameraViewController::refresh() {
    if (!isViewLoaded()) return;
    showToast(0, "");
    // Only this spinner goes with the answer; a message shown meanwhile stays its time.
    std::weak_ptr<platform::ProgressHUD> spinner = hud();
    setRefreshing(true);
    auto stored = OVDBTool::findShareInfoList();
    const bool unread = stored.failed();
    // A failed read counts as an empty list here, so the two cards of an empty table show until
    // the service answers.
    dataArray_ = std::move(stored).valueOr({});
    reloadData();
    // An unread stored list is not an empty one; the service's answer still comes.
    if (unread) showToast(1, kStoredListFailedText);
    // Numbers the requests so that only the latest one counts. If request 4 is still out when
    // request 5 starts, the answer to 4 finds listRequest_ at 5 and is dropped whole. It does not
    // end the refreshing state either; that is left to the answer to 5.
    const uint64_t request = ++listRequest_;
    auto weak = weakAs<OVShareMyCameraViewController>();
    manager().getCameraShareMemberListWithSn(
        device_ ? device_->sn() : std::nullopt,
        [weak, request, spinner](const Sharers& list) {
            auto self = weak.lock();
            if (!self || request != self->listRequest_) return;
            if (auto s = spinner.lock(); s && s == self->hud()) self->dismissToast();
            // Replaces the rows rather than merging them: a pending card added here meanwhile
            // stays only if the service lists it too.
            self->dataArray_ = list;
            // The list as it stood when it came, whatever the screen adds meanwhile.
            storeQueue().async([list] { OVDBTool::replaceShareInfoList(list); });
            self->reloadData();
            self->setRefreshing(false);
        },
        [weak, request](const std::string& message) {
            auto self = weak.lock();
            if (!self || request != self->listRequest_) return;
            self->showToast(1, message);
            self->setRefreshing(false);
        });
}

// One queue shared by all instances of the screen, so store writes land in the order they were
// queued. A pending invitation saved and then withdrawn must be deleted after its save, or it
// would come back from the store. The queued blocks capture values and not the screen, so they
// also run after it is gone.
platform::SerialQueue& OVShareMyCameraViewController::storeQueue() {
    // Kept for the life of the process: writes queued at exit still finish.
    static auto* queue = new platform::SerialQueue("share-store");
    return *queue;
}

void OVShareMyCameraViewController::reloadData() {
    if (tableView_) tableView_->reloadData();
}

// An empty list gives two invitation cards; otherwise one card follows the sharers. Three sharers
// make four rows, with the invitation at row 3. The cell and selection methods rely on the same
// split, so all three have to change together.
int OVShareMyCameraViewController::tableViewNumberOfRows(platform::TableView&, int) {
    return dataArray_.empty() ? 2 : int(dataArray_.size()) + 1;
}

double OVShareMyCameraViewController::tableViewHeightForRow(platform::TableView&, IndexPath) {
    return OVSharerCell::cardHeight();
}

std::shared_ptr<platform::TableViewCell> OVShareMyCameraViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath path) {
    const int row = path.row;
    auto weak = weakAs<OVShareMyCameraViewController>();
    // Rows outside the list are invitation cards. With no sharers, row 0 gets type 2 and row 1
    // type 3; the card after a filled list gets type 0, which members use as well, and
    // setInvitationLook() tells it apart.
    if (dataArray_.empty() || row < 0 || row >= int(dataArray_.size())) {
        // An invitation card.
        const int type = dataArray_.empty() ? (row == 0 ? 2 : 3) : 0;
        auto cell = OVSharerCell::cellFromXibWithWithTableView(table, type);
        cell->setInvitationLook();
        cell->setShareInfo(nullptr, [] {});
        return cell;
    }
    // The pointer is copied, since the cell's action runs later, when the array may have been
    // replaced or reordered by a refresh.
    const auto info = dataArray_[size_t(row)];
    // A nonzero accept() marks a member. Anything else, a null entry included, is drawn as a
    // pending invitation, and askToWithdraw() ignores the null one.
    const bool member = info && info->accept() != 0;
    auto cell = OVSharerCell::cellFromXibWithWithTableView(table, member ? 0 : 1);
    cell->setShareInfo(info, [weak, info, member] {
        auto self = weak.lock();
        if (!self) return;
        if (member) {
            self->openMember(info);
        } else {
            self->askToWithdraw(info);
        }
    });
    return cell;
}

void OVShareMyCameraViewController::tableViewDidSelectRow(platform::TableView& table,
                                                          IndexPath path) {
    table.deselectRow(path, true);
    const int row = path.row;
    if (dataArray_.empty() || row >= int(dataArray_.size())) {
        // The upper bound comes from the row count: with an empty list rows 0 and 1 invite and row
        // 2 does nothing.
        if (row >= 0 && row < tableViewNumberOfRows(table, 0)) inviteThroughWeChat();
        return;
    }
    if (row < 0) return;
    const auto& info = dataArray_[size_t(row)];
    // Selecting a pending row has no effect beyond the deselection; withdrawing is reached through
    // the action given to its cell.
    if (info && info->accept() != 0) openMember(info);
}

void OVShareMyCameraViewController::openMember(const std::shared_ptr<OVSharerInfo>& info) {
    auto* nav = navigationController();
    if (!nav) return;
    auto page = OVFamilyInfoViewController::initWithNibName("OVFamilyInfoViewController");
    page->setShareInfo(info);
    page->setSharedSN(device_ ? device_->sn().value_or("") : "");
    auto weak = weakAs<OVShareMyCameraViewController>();
    // The member's page works on the same sharer object as the row, so the table is redrawn when
    // the page calls back, without asking the service again.
    page->setBackBlock([weak] {
        if (auto self = weak.lock()) self->reloadData();
    });
    nav->pushViewController(page, true);
}

// Starts an invitation. The WeChat checks come first, so no code is requested from the service on
// a phone that could not send it. Nothing joins the list until the user picks WeChat on the sheet;
// another choice there just drops the code.
void OVShareMyCameraViewController::inviteThroughWeChat() {
    WeChatKit& kit = WeChatKit::shared();
    if (!kit.isWXAppInstalled() || !kit.isWXAppSupportApi()) {
        showToast(2, kNoWeChat);
        return;
    }
    showToast(0, "");
    const Text sn = device_ ? device_->sn() : std::nullopt;
    auto weak = weakAs<OVShareMyCameraViewController>();
    manager().getCameraShareCodeWithSn(
        sn,
        [weak, sn](const std::string& code) {
            auto self = weak.lock();
            // A screen that went away does not put a sheet over another one.
            if (!self || !self->isViewLoaded() || !self->view()->window()) return;
            platform::console("分享码：" + code);
            self->shareCode_ = code;
            self->dismissToast();
            OVShareView::showWithViewType(
                OVShareView::kTypeInvitationChannel, code, std::nullopt, sn, [weak, code](int tag) {
                    auto screen = weak.lock();
                    if (!screen) return;
                    if (tag != OVShareView::kWeChatTag) {
                        screen->shareCode_.reset();
                        return;
                    }
                    // The code the sheet registered, whatever the screen did meanwhile.
                    screen->shareCode_ = code;
                    auto pending = OVSharerInfo::initWithShareCode(code);
                    // The card is added and queued for saving before the sending, so a failed send
                    // has an entry to remove through forgetInvitation().
                    screen->dataArray_.push_back(pending);
                    storeQueue().async([pending] { OVDBTool::saveShareInfo(pending); });
                    screen->reloadData();
                    screen->gotoWeChat();
                });
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            platform::console("获取分享码失败：" + message);
            if (!self || !self->isViewLoaded()) return;
            self->showToast(1, message);
        });
}

// Sends the code held in shareCode_, which must be set before the call and is cleared at the end
// whatever happened. A refused send is undone in three places: the table, the store and the
// service.
void OVShareMyCameraViewController::gotoWeChat() {
    if (delegate_ && shareCode_) {
        delegate_->changeScene(0);
        const std::string code = *shareCode_;
        const auto sn = device_ ? device_->sn() : std::nullopt;
        if (!delegate_->sendAppContent(code, sn.value_or(""), {})) {
            // Nobody was invited: no pending card here, none kept by the service.
            forgetInvitation(code);
            reloadData();
            showToast(1, "发送失败");
            // Works in the background for the user: whether this withdrawal succeeds changes
            // nothing on screen, and a failure is only logged.
            manager().deleteShareCodeWithSn(
                sn, code, [](const std::string&) {},
                [](const std::string& message) {
                    platform::console("未发出的邀请撤回失败：" + message);
                });
        }
    }
    shareCode_.reset();
}

// Removes the first entry with this code from the list, then queues its removal from the store. If
// no entry matches, the store is left alone too. It does not redraw, so callers must reload the
// table, or its rows would no longer match the array.
void OVShareMyCameraViewController::forgetInvitation(const Text& code) {
    auto it = std::find_if(dataArray_.begin(), dataArray_.end(),
                           [&](const auto& s) { return s && s->shareCode() == code; });
    if (it == dataArray_.end()) return;
    dataArray_.erase(it);
    storeQueue().async([code] { OVDBTool::deleteShareInfoWithShareCode(code); });
}

void OVShareMyCameraViewController::askToWithdraw(const std::shared_ptr<OVSharerInfo>& info) {
    if (!info) return;
    // Parked here while the question is up; alertViewClickedButtonAtIndex() picks it up again,
    // since the alert itself is given only a tag.
    shareCode_ = info->shareCode();
    OVAlertView::alertViewWithTitle("确认取消？",
                                    "取消后，家人将不会看到您分享的欢乐时刻了。是否继续取消？",
                                    weakAs<platform::Object>(), 0, this, "暂不取消", "取消邀请",
                                    std::nullopt, kWithdrawAlertTag);
}

void OVShareMyCameraViewController::alertViewClickedButtonAtIndex(OVAlertView& alert,
                                                                  int buttonIndex) {
    // Button 0 keeps the invitation. It is handled before the tag is looked at, so it clears the
    // parked code for any alert that reports to this screen.
    if (buttonIndex == 0) {
        shareCode_.reset();
        return;
    }
    if (alert.alertTag() != kWithdrawAlertTag || buttonIndex != 1) return;
    // Copied, because the answer comes later and shareCode_ may by then hold the code of another
    // invitation. The callback must remove the card whose withdrawal was requested.
    const Text code = shareCode_;
    showToast(0, "");
    auto weak = weakAs<OVShareMyCameraViewController>();
    manager().deleteShareCodeWithSn(
        device_ ? device_->sn() : std::nullopt, code,
        [weak, code](const std::string&) {
            auto self = weak.lock();
            if (!self) return;
            self->dismissToast();
            // The card goes only once the service has confirmed; on failure it stays, and the user
            // can ask again.
            self->forgetInvitation(code);
            self->showToast(2, "取消成功");
            self->reloadData();
            self->shareCode_.reset();
        },
        [weak](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->showToast(2, message);
            self->shareCode_.reset();
        });
}

// ---- text-message invitation ---------------------------------------------------------

std::string OVShareMyCameraViewController::smsBody() {
    const AppConfiguration config = AppConfiguration::current();
    return "我把家里的Tessel智能摄像机“" + config.smsExampleCamera +
           "”分享给你，现在能立即观看摄像机的画面内容了，点击链接立即查看" + config.smsWebAddress;
}

// Prepares a text message to the chosen contact and shows it after a short wait. Both picker
// callbacks that deliver a property end up here. On a device that cannot send texts it returns
// without a message.
void OVShareMyCameraViewController::buildMessagePerson(
    const platform::ABRecordRef& person, platform::ABPropertyID property,
    platform::ABMultiValueIdentifier identifier) {
    const platform::ABMultiValueRef values = platform::ABRecordCopyValue(person, property);
    std::string phone = "[None]";
    if (platform::ABMultiValueGetCount(values) > 0) {
        phone = platform::ABMultiValueCopyValueAtIndex(values, identifier).value_or("[None]");
    }
    if (!platform::MFMessageComposeViewController::canSendText()) return;
    auto composer = std::make_shared<platform::MFMessageComposeViewController>();
    composer->setBody(smsBody());
    std::vector<std::string> recipients;
    size_t start = 0;
    // Splits the value at commas and drops empty pieces: "12,,34" gives "12" and "34". The last
    // piece has no comma, so its end is set to the size, and the next start, size + 1, ends the
    // loop. A trailing comma makes start equal the size, where substr still gives an empty string.
    while (start <= phone.size()) {
        size_t comma = phone.find(',', start);
        if (comma == std::string::npos) comma = phone.size();
        std::string piece = phone.substr(start, comma - start);
        if (!piece.empty()) {
            platform::console(piece);
            recipients.push_back(piece);
        }
        start = comma + 1;
    }
    composer->setRecipients(recipients);
    composer->setMessageComposeDelegate(weakAs<platform::MFMessageComposeViewControllerDelegate>());
    auto weak = weakAs<OVShareMyCameraViewController>();
    // One caller starts an animated dismissal of the picker just before this, and the wait gives
    // it time to finish before the composer is presented. The block owns the composer meanwhile;
    // without that capture it would be destroyed on return.
    platform::mainQueue().after(0.6, [weak, composer] {
        if (auto self = weak.lock()) self->presentToSendMessageController(composer);
    });
}

void OVShareMyCameraViewController::presentToSendMessageController(
    const std::shared_ptr<platform::MFMessageComposeViewController>& controller) {
    if (controller) presentViewController(controller, true);
}

// Does not dismiss the picker, unlike the callback below that takes a property as well.
void OVShareMyCameraViewController::peoplePickerDidSelectPerson(
    platform::ABPeoplePickerNavigationController&, const platform::ABRecordRef& person,
    platform::ABPropertyID property, platform::ABMultiValueIdentifier identifier) {
    buildMessagePerson(person, property, identifier);
}

bool OVShareMyCameraViewController::peoplePickerShouldContinueAfterSelectingPerson(
    platform::ABPeoplePickerNavigationController&, const platform::ABRecordRef&) {
    // Lets the picker go on to the person's details, where a single property can be chosen.
    return true;
}

bool OVShareMyCameraViewController::peoplePickerShouldContinueAfterSelectingPerson(
    platform::ABPeoplePickerNavigationController& picker, const platform::ABRecordRef& person,
    platform::ABPropertyID property, platform::ABMultiValueIdentifier identifier) {
    picker.dismissViewController(true);
    buildMessagePerson(person, property, identifier);
    // The choice is dealt with here, so the picker must not carry out its own action for the
    // property, such as placing a call.
    return false;
}

void OVShareMyCameraViewController::peoplePickerNavigationControllerDidCancel(
    platform::ABPeoplePickerNavigationController& picker) {
    picker.dismissViewController(true);
}

void OVShareMyCameraViewController::messageComposeViewControllerDidFinishWithResult(
    platform::MFMessageComposeViewController& controller, int result) {
    std::string told;
    switch (result) {
        case platform::MessageComposeResultCancelled:
            told = "取消了";
            break;
        case platform::MessageComposeResultSent:
            told = "发送成功";
            break;
        case platform::MessageComposeResultFailed:
            told = "发送失败";
            break;
        // An unlisted result leaves the text empty, and the composer then closes without a
        // message.
        default:
            break;
    }
    // Told once the composer is gone: showing again refreshes the list, whose spinner would
    // take the message's place at once.
    auto weak = weakAs<OVShareMyCameraViewController>();
    controller.dismissViewController(true, [weak, told] {
        auto self = weak.lock();
        if (self && !told.empty()) self->showToast(1, told);
    });
}
