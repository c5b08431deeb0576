#include "app/sharing/ov_family_info_view_controller.h"

#include "app/cameras/ov_my_device_manager.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_cell_labels.h"
#include "app/model/ov_sharer_info.h"
#include "app/sharing/ov_sharer_cell.h"
#include "platform/ui/image.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::IndexPath;
using platform::Rect;

// Every cell carries the labels of both row kinds, a title with its value and a centred action
// text; the page hides the ones a row does not need.
OVFamilyInfoCell::OVFamilyInfoCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {
    leftTitle_ = ovcell::label(14, Color::rgb255(51, 51, 51));
    rightCintent_ = ovcell::label(14, Color::rgb255(135, 135, 135));
    rightCintent_->setTextAlignment(platform::TextAlignment::Right);
    middleLabel_ = ovcell::label(16, Color::rgb255(230, 59, 83));
    middleLabel_->setTextAlignment(platform::TextAlignment::Center);
    middleLabel_->setText("解除共享");
    setBackgroundColor(Color::white());
    contentView()->addSubview(leftTitle_);
    contentView()->addSubview(rightCintent_);
    contentView()->addSubview(middleLabel_);
}

// The title takes x 15 to 185 and the value the rest up to 15 from the right edge: in a cell 320
// wide the value is 120 wide and ends at 305.
void OVFamilyInfoCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    leftTitle_->setFrame(Rect(15, 0, 170, h));
    rightCintent_->setFrame(Rect(185, 0, w - 200, h));
    middleLabel_->setFrame(Rect(15, 0, w - 30, h));
}

// The registration is the initialiser of a function-local static, so it runs for the first page
// only.
OVFamilyInfoViewController::OVFamilyInfoViewController(const std::string& nibName)
    : OVBaseViewController(nibName) {
    // The page is built in code inside its layout's one view.
    static const bool registered =
        (platform::registerPlainInterface("OVFamilyInfoViewController"), true);
    (void)registered;
}

std::shared_ptr<OVFamilyInfoViewController> OVFamilyInfoViewController::initWithNibName(
    const std::string& nibName) {
    return std::make_shared<OVFamilyInfoViewController>(nibName);
}

// No info, no time and an empty time all give the same "not viewed yet" text.
std::string OVFamilyInfoViewController::lastTimeText(const std::shared_ptr<OVSharerInfo>& info) {
    const std::string last = info ? info->lastTime().value_or("") : "";
    return last.empty() ? "还未查看过" : last;
}

std::string OVFamilyInfoViewController::countText(const std::shared_ptr<OVSharerInfo>& info) {
    return std::to_string(info ? info->totleNum() : 0) + "次";
}

// For example "2015-03-08 12:30:45" has 19 units and is cut to "2015-03-08 12:30".
std::string OVFamilyInfoViewController::acceptTimeText(const std::shared_ptr<OVSharerInfo>& info) {
    const std::string accepted = info ? info->acceptTime().value_or("") : "";
    // Date, hours and minutes; a text too short to hold them keeps the layout's text.
    if (platform::text::utf16Length(accepted) >= 16) return platform::text::prefix(accepted, 16);
    return kAcceptTimeText;
}

void OVFamilyInfoViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setNavigationBarType(0);
    const Rect bounds = view()->bounds();
    // Shifts the header's contents down together. With 20 the avatar spans y 60 to 122 and the
    // name 130 to 154, which still fits the header's height of 180.
    const double top = platform::Screen::systemVersionAtLeast(7) ? 20 : 8;

    auto header = std::make_shared<platform::View>(Rect(0, 0, bounds.width(), 180));
    header->setBackgroundColor(Color::rgb255(230, 59, 83));
    view()->addSubview(header);
    iconImageView_ = std::make_shared<platform::ImageView>(platform::Image::named("user"));
    iconImageView_->setFrame(Rect((bounds.width() - 62) / 2, top + 40, 62, 62));
    iconImageView_->setClipsToBounds(true);
    // Half of the side of 62, which makes the picture a circle; clipping to bounds is what cuts
    // its corners off.
    iconImageView_->layer().cornerRadius = 31;
    iconImageView_->layer().borderWidth = 1.5;
    iconImageView_->layer().borderColor = Color::white();
    header->addSubview(iconImageView_);
    nickLabel_ = ovcell::label(17, Color::white());
    nickLabel_->setTextAlignment(platform::TextAlignment::Center);
    nickLabel_->setFrame(Rect(20, top + 110, bounds.width() - 40, 24));
    // The name is read once, here, so shareInfo_ has to be set before the view loads.
    nickLabel_->setText(shareInfo_ ? shareInfo_->nickName().value_or("") : "");
    header->addSubview(nickLabel_);
    // Without info the "user" picture set above stays.
    if (shareInfo_) OVSharerCell::loadAvatar(iconImageView_, shareInfo_->imgUrl());

    backButton_ =
        std::make_shared<platform::Button>(platform::ButtonType::Custom, Rect(10, top + 6, 32, 32));
    backButton_->setImage(platform::Image::named("back_bar"));
    // The page owns the button, so its handler holds the page weakly to avoid a cycle.
    auto weak = weakAs<OVFamilyInfoViewController>();
    backButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
        if (auto self = weak.lock()) self->backview();
    });
    // Added after the header, which it overlaps, so that it lies on top and receives the touches.
    view()->addSubview(backButton_);

    tableView_ = std::make_shared<platform::TableView>(
        Rect(0, 180, bounds.width(), bounds.height() - 180), platform::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                    platform::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(Color::clear());
    tableView_->setDataSource(weakAs<platform::TableViewDataSource>());
    tableView_->setDelegate(weakAs<platform::TableViewDelegate>());
    view()->addSubview(tableView_);
}

void OVFamilyInfoViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    navigationItem().setHidesBackButton(true);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

// A pushed screen hears viewWillAppear before it joins the stack: the bar is hidden again
// once it shows.
void OVFamilyInfoViewController::viewDidAppear(bool animated) {
    OVBaseViewController::viewDidAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void OVFamilyInfoViewController::viewWillDisappear(bool animated) {
    OVBaseViewController::viewWillDisappear(animated);
    // The bar belongs to the whole stack, so without this the next screen would appear without
    // one.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void OVFamilyInfoViewController::backview() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// Section 0 holds the three figures, the other one the single row that ends the sharing.
int OVFamilyInfoViewController::tableViewNumberOfRows(platform::TableView&, int section) {
    return section == 0 ? 3 : 1;
}

double OVFamilyInfoViewController::tableViewHeightForRow(platform::TableView&, IndexPath) {
    return OVSharerCell::largeScreen() ? 49 : 44;
}

double OVFamilyInfoViewController::tableViewHeightForHeader(platform::TableView&, int) {
    return 16;
}

// A clear view, so the 16 points above each section show as a plain gap.
std::shared_ptr<platform::View> OVFamilyInfoViewController::tableViewViewForHeader(
    platform::TableView& table, int) {
    auto v = std::make_shared<platform::View>(Rect(0, 0, table.bounds().width(), 16));
    v->setBackgroundColor(Color::clear());
    return v;
}

std::shared_ptr<platform::TableViewCell> OVFamilyInfoViewController::tableViewCellForRow(
    platform::TableView& table, IndexPath path) {
    auto cell = std::dynamic_pointer_cast<OVFamilyInfoCell>(
        table.dequeueReusableCell(OVFamilyInfoCell::kReuseIdentifier));
    // Until a cell is registered the table may have none to give, so the first is made by hand and
    // the table learns how to make the later ones.
    if (!cell) {
        cell = std::make_shared<OVFamilyInfoCell>();
        table.registerCell(OVFamilyInfoCell::kReuseIdentifier,
                           [] { return std::make_shared<OVFamilyInfoCell>(); });
    }
    const bool endRow = path.section == 1;
    // A reused cell may come from the other kind of row, so all three flags are set each time, not
    // just those that differ from a new cell.
    cell->leftTitle()->setHidden(endRow);
    cell->rightCintent()->setHidden(endRow);
    cell->middleLabel()->setHidden(!endRow);
    if (!endRow) {
        switch (path.row) {
            case 0:
                cell->leftTitle()->setText("最近查看摄像机时间：");
                cell->rightCintent()->setText(lastTimeText(shareInfo_));
                break;
            case 1:
                cell->leftTitle()->setText("总共查看：");
                cell->rightCintent()->setText(countText(shareInfo_));
                break;
            default:
                cell->leftTitle()->setText("邀请一起观看的时间：");
                cell->rightCintent()->setText(acceptTimeText(shareInfo_));
                break;
        }
    }
    return cell;
}

void OVFamilyInfoViewController::tableViewDidSelectRow(platform::TableView& table, IndexPath path) {
    table.deselectRow(path, true);
    if (path.section != 1 || path.row != 0) return;
    // This only asks; the request is sent from alertViewClickedButtonAtIndex once the user
    // confirms.
    OVAlertView::alertViewWithTitle(
        "删除", "取消后，家人将不会看到您分享的欢乐时刻了。是否继续取消",
        weakAs<platform::Object>(), 0, this, "取消", "确定", std::nullopt, 0);
}

void OVFamilyInfoViewController::alertViewClickedButtonAtIndex(OVAlertView&, int buttonIndex) {
    // One request at a time: a second confirm while the first is out would end it twice.
    if (buttonIndex != 1 || ending_) return;
    // A member without an account id is still sent ("" then): the service decides.
    const std::string sqid = shareInfo_ ? shareInfo_->sqid().value_or("") : "";
    // Set before the call, so that a reply arriving during it still finds the flag to clear. Set
    // afterwards, it would stay true and block every later attempt.
    ending_ = true;
    // The reply may come after the page has gone. Neither handler does anything then, so
    // backBlock_ is not run either.
    auto weak = weakAs<OVFamilyInfoViewController>();
    OVMyDeviceManager::sharedMyDeviceManager().cancelShareCameraWithSn(
        sharedSN_, sqid,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            self->ending_ = false;
            // The message goes on the window and not on this page, because the page is popped
            // right away while the text stays for two seconds.
            if (platform::Window* window = OVAppMainWindow()) {
                auto hud = platform::ProgressHUD::showHUDAddedTo(window, true);
                hud->setMode(platform::ProgressHUDMode::Text);
                hud->setDetailsLabelText("解除共享成功");
                hud->setRemoveFromSuperViewOnHide(true);
                hud->hide(true, 2.0);
            }
            auto keep = self;
            // The pop may drop the stack's hold on the page. The strong pointer taken above keeps
            // it alive until backBlock_ has been called.
            if (auto* nav = self->navigationController()) nav->popViewController(true);
            if (self->backBlock_) self->backBlock_();
        },
        [weak](const std::string&) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared on failure too, so the user can confirm again from the page, which stays
            // open.
            self->ending_ = false;
            self->showToast(1, "解除共享失败");
        });
}
