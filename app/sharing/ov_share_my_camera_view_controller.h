#pragma once

// The family-sharing screen of one of the owner's cameras: a column of cards for the
// accounts that watch the camera, the invitations not yet accepted and one or two cards
// that start a new invitation. The last list is kept in the store so it shows at once
// while the service is asked again. Inviting fetches a share code, lets the share sheet
// register it and sends it in a WeChat message; the pending card shows (and is stored) at
// once. A pending card's button withdraws the invitation; a member's card opens the
// member's page. A text-message invitation starts from a contact picked in the address
// book.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/device/address_book.h"
#include "platform/device/message_composer.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/table_view.h"

class OVDeviceInfo;
class OVSharerInfo;
class sendMsgToWeChatViewDelegate;

class OVShareMyCameraViewController : public OVBaseViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public OVAlertViewDelegate,
                                      public platform::MFMessageComposeViewControllerDelegate {
  public:
    using Sharers = std::vector<std::shared_ptr<OVSharerInfo>>;
    using Text = std::optional<std::string>;

    static constexpr int kWithdrawAlertTag = 1000;
    // Told when the stored share list could not be read.
    static constexpr const char* kStoredListFailedText = "分享列表读取失败，请稍后重试";

    OVShareMyCameraViewController(const std::string& nibName, std::shared_ptr<OVDeviceInfo> device);
    static std::shared_ptr<OVShareMyCameraViewController> initWithNibName(
        const std::string& nibName, std::shared_ptr<OVDeviceInfo> device);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void refresh() override;
    void reloadData() override;
    void backView() override;

    const std::shared_ptr<OVDeviceInfo>& device() const { return device_; }
    const Sharers& dataArray() const { return dataArray_; }
    const Text& shareCode() const { return shareCode_; }
    platform::TableView* tableView() const { return tableView_.get(); }
    platform::Button* backBtn() const { return backBtn_.get(); }
    platform::Label* myLbl() const { return myLbl_.get(); }
    const std::shared_ptr<sendMsgToWeChatViewDelegate>& delegate() const { return delegate_; }

    // The WeChat invitation, from its start (an invitation card) to the message.
    void inviteThroughWeChat();
    void gotoWeChat();
    // Drops the card and the stored row of an invitation.
    void forgetInvitation(const Text& code);
    // The pending card's button: asks before withdrawing its code.
    void askToWithdraw(const std::shared_ptr<OVSharerInfo>& info);

    // Text-message invitation.
    // The invitation text, with the configured example camera name and address.
    static std::string smsBody();
    // Share records are written here, one after another in the order asked.
    static platform::SerialQueue& storeQueue();
    void buildMessagePerson(const platform::ABRecordRef& person, platform::ABPropertyID property,
                            platform::ABMultiValueIdentifier identifier);
    void presentToSendMessageController(
        const std::shared_ptr<platform::MFMessageComposeViewController>& controller);
    void peoplePickerDidSelectPerson(platform::ABPeoplePickerNavigationController& picker,
                                     const platform::ABRecordRef& person,
                                     platform::ABPropertyID property,
                                     platform::ABMultiValueIdentifier identifier);
    bool peoplePickerShouldContinueAfterSelectingPerson(
        platform::ABPeoplePickerNavigationController& picker, const platform::ABRecordRef& person);
    bool peoplePickerShouldContinueAfterSelectingPerson(
        platform::ABPeoplePickerNavigationController& picker, const platform::ABRecordRef& person,
        platform::ABPropertyID property, platform::ABMultiValueIdentifier identifier);
    void peoplePickerNavigationControllerDidCancel(
        platform::ABPeoplePickerNavigationController& picker);
    void messageComposeViewControllerDidFinishWithResult(
        platform::MFMessageComposeViewController& controller, int result) override;

    // Tables.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

  private:
    std::shared_ptr<platform::View> makeHeader() const;
    void openMember(const std::shared_ptr<OVSharerInfo>& info);

    std::shared_ptr<OVDeviceInfo> device_;
    Sharers dataArray_;
    Text shareCode_;
    std::shared_ptr<sendMsgToWeChatViewDelegate> delegate_;
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<platform::Button> backBtn_;
    std::shared_ptr<platform::Label> myLbl_;
    // Each list request carries its number; only the newest one's answer is taken.
    uint64_t listRequest_ = 0;
};
