#pragma once

// The More page: the signed-in user's picture and nickname, how many snapshots and clips
// the album holds and how many cameras the account has (counted once, when the page is
// made), and rows that lead to the microblog, feedback, help, the version check, about and
// the logout. Every action goes through one dispatcher by tag.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/basic_views.h"
#include "platform/ui/control.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/table_view.h"

class OVMoreViewController : public OVBaseViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public OVAlertViewDelegate {
  public:
    // What opens the account page; without one a plain stand-in screen is pushed.
    using ScreenOpener = std::function<std::shared_ptr<platform::ViewController>()>;

    static constexpr int kVersionAlertTag = 1;
    static constexpr int kLogoutAlertTag = 4;

    static std::shared_ptr<OVMoreViewController> initWithNibName(
        const std::string& nibName = "OVMoreViewController");
    explicit OVMoreViewController(std::string nibName);

    // These three are installed by OVAppScreens::wire() at launch.
    static void setAccountPageOpener(ScreenOpener opener);
    // The header's two other buttons: the account's alarm events and the
    // account-and-security page.
    static void setAlarmMessagesOpener(ScreenOpener opener);
    static void setSecurityPageOpener(ScreenOpener opener);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void refresh() override;
    void reloadData() override;

    // The dispatcher of every action; the view is not looked at.
    void gotViewTag(int tag, platform::View* view);
    void editeBtnAction();
    // Header buttons: tag 1 back to the camera list, tag 0 the album tab.
    void topMenuButtonPressed(platform::View& sender);
    void openAlarmMessages();
    void openSecurityPage();
    void PushToVersionUprate();
    void PushToLogout();
    void logout_();
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

    const std::vector<std::string>& contentArray() const { return contentArray_; }
    const std::vector<std::string>& imageNameArray() const { return imageNameArray_; }
    const std::string& updateURL() const { return updateURL_; }

    // Outlets, set by the layout file.
    struct Outlets {
        std::shared_ptr<platform::TableView> myTableview;
        std::shared_ptr<platform::ImageView> userHeader, upBGImg;
        std::shared_ptr<platform::Label> nick_name, pics_count, cameras_count;
        std::shared_ptr<platform::Button> backBtn;
        std::shared_ptr<platform::Button> alarmBtn, securityBtn;
        std::shared_ptr<platform::LayoutConstraint> lineConstrait, tabHeight, userHeaderWidth,
            topLayout;
    };
    void setOutlets(Outlets outlets) { o_ = std::move(outlets); }
    const Outlets& outlets() const { return o_; }

    // Tables.
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    double tableViewHeightForHeader(platform::TableView& table, int section) override;
    std::shared_ptr<platform::View> tableViewViewForHeader(platform::TableView& table,
                                                           int section) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;

  private:
    void addTableView();
    void push(const std::shared_ptr<platform::ViewController>& screen);

    Outlets o_;
    std::vector<std::string> contentArray_;
    std::vector<std::string> imageNameArray_;
    std::string updateURL_;
};
