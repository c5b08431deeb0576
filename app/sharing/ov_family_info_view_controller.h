/*
 * Describes a table page that is its own data source, table delegate and alert delegate, so row
 * requests, row taps and alert answers all come back to one object. The caller hands in the
 * member's record, a serial number and a callback through setters that only store them. The row
 * texts are static functions of a record, so they can be had without a page. One cell class
 * carries the labels for both kinds of row.
 */
#pragma once

// The page of one member of a shared camera: avatar, nickname, when the member last
// watched, how often, when the invitation was accepted, and a row that ends the sharing
// with that member (after a confirmation).

#include <functional>
#include <memory>
#include <string>

#include "app/foundation/ov_alert_view.h"
#include "app/foundation/ov_base_view_controller.h"
#include "platform/ui/table_view.h"

// A declaration is enough here because the header handles the record only through shared_ptr; a
// source that reads its members needs the full type.
class OVSharerInfo;

// A row of the page: a title and a value, or the centred end-sharing text.
class OVFamilyInfoCell : public platform::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "OVFamilyInfoCell";
    OVFamilyInfoCell();
    // The getters lend plain pointers. The cell keeps ownership, so a pointer must not outlive it.
    platform::Label* leftTitle() const { return leftTitle_.get(); }
    platform::Label* rightCintent() const { return rightCintent_.get(); }
    platform::Label* middleLabel() const { return middleLabel_.get(); }
    void layoutSubviews() override;

  private:
    std::shared_ptr<platform::Label> leftTitle_, rightCintent_, middleLabel_;
};

class OVFamilyInfoViewController : public OVBaseViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public OVAlertViewDelegate {
  public:
    static constexpr const char* kAcceptTimeText = "暂无";

    explicit OVFamilyInfoViewController(const std::string& nibName);
    static std::shared_ptr<OVFamilyInfoViewController> initWithNibName(const std::string& nibName);

    // Shares the record with the caller instead of copying it, and redraws nothing, so rows
    // already on screen need their own reload.
    void setShareInfo(std::shared_ptr<OVSharerInfo> info) { shareInfo_ = std::move(info); }
    const std::shared_ptr<OVSharerInfo>& shareInfo() const { return shareInfo_; }
    void setSharedSN(std::string sn) { sharedSN_ = std::move(sn); }
    const std::string& sharedSN() const { return sharedSN_; }
    // The page keeps the block as long as it lives, so a block that captures the page by
    // shared_ptr would keep both alive for good.
    void setBackBlock(std::function<void()> block) { backBlock_ = std::move(block); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backview();

    // Borrowed pointers to views the page holds; each is null while its member is still empty.
    platform::TableView* tableView() const { return tableView_.get(); }
    platform::ImageView* iconImageView() const { return iconImageView_.get(); }
    platform::Label* nickLabel() const { return nickLabel_.get(); }
    platform::Button* backButton() const { return backButton_.get(); }

    // What section 0's rows show on the right.
    static std::string lastTimeText(const std::shared_ptr<OVSharerInfo>& info);
    static std::string countText(const std::shared_ptr<OVSharerInfo>& info);
    static std::string acceptTimeText(const std::shared_ptr<OVSharerInfo>& info);

    // Fixed at 2, so the section arguments of the methods below are 0 or 1.
    int numberOfSectionsInTableView(platform::TableView& table) override { return 2; }
    int tableViewNumberOfRows(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> tableViewCellForRow(platform::TableView& table,
                                                                 platform::IndexPath path) override;
    double tableViewHeightForRow(platform::TableView& table, platform::IndexPath path) override;
    double tableViewHeightForHeader(platform::TableView& table, int section) override;
    std::shared_ptr<platform::View> tableViewViewForHeader(platform::TableView& table,
                                                           int section) override;
    void tableViewDidSelectRow(platform::TableView& table, platform::IndexPath path) override;
    void alertViewClickedButtonAtIndex(OVAlertView& alert, int buttonIndex) override;

  private:
    // Null until setShareInfo is given a record.
    std::shared_ptr<OVSharerInfo> shareInfo_;
    std::string sharedSN_;
    // Calling an empty std::function throws, so test it before the call.
    std::function<void()> backBlock_;
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<platform::ImageView> iconImageView_;
    std::shared_ptr<platform::Label> nickLabel_;
    std::shared_ptr<platform::Button> backButton_;
    bool ending_ = false;
};
