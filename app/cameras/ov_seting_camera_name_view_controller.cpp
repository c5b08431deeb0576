/*
 * Runs the screen where a camera's name is edited and saved. Construction registers the layouts by
 * name; the layout builder then creates the table and hands it to the screen, which serves two
 * rows, a spacer and the name field. Saving reads the field back through a weak reference to the
 * shown cell, trims and measures the text, and passes it to the device manager, whose callbacks
 * close the screen or show the error. The camera record is shared with the caller, and a place
 * name arriving by notification is written to it directly.
 */
#include "app/cameras/ov_seting_camera_name_view_controller.h"

#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/cameras/ov_location_permission.h"
#include "app/cameras/ov_my_device_manager.h"
#include "app/cameras/ov_setting_camera_cells.h"
#include "app/foundation/string_helpers.h"
#include "platform/foundation/runloop.h"
#include "platform/ui/interface.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using platform::Color;
using platform::Rect;

namespace {

// Must equal the identifier that OVSetingCameraNameCell passes to its base constructor, or
// dequeuing would not find the cells made here by hand.
constexpr const char* kReuseId = "setCameraName";

// Registers the builder once per process, however many screens are made. The builder wires the
// table to its owner when that owner is this controller; for another owner it returns the view
// with a table that has no data source.
void registerNameScreenInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface(
            "OVSetingCameraNameViewController", [](platform::Object* owner) {
                const Rect bounds = platform::Screen::bounds();
                auto view = std::make_shared<platform::View>(bounds);
                auto table =
                    std::make_shared<platform::TableView>(bounds, platform::TableViewStyle::Plain);
                table->setAutoresizingMask(platform::AutoresizingFlexibleWidth |
                                           platform::AutoresizingFlexibleHeight);
                view->addSubview(table);
                if (auto* screen = dynamic_cast<OVSetingCameraNameViewController*>(owner)) {
                    screen->setView(view);
                    screen->setSetCameraNameTableView(table);
                    table->setDataSource(screen->weakAs<platform::TableViewDataSource>());
                    table->setDelegate(screen->weakAs<platform::TableViewDelegate>());
                }
                return std::vector<std::shared_ptr<platform::Object>>{view};
            });
    });
}

// The code point that starts at `s` (already one whole character).
uint32_t codePoint(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    // A continuation byte past the end counts as zero bits, so a truncated sequence never reads
    // outside the view.
    auto cont = [&](size_t i) {
        return i < s.size() ? uint32_t(static_cast<unsigned char>(s[i]) & 0x3F) : 0u;
    };
    if (b0 < 0x80) return b0;
    if ((b0 >> 5) == 0x6) return (uint32_t(b0 & 0x1F) << 6) | cont(1);
    // Three-byte example: E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D, which weightedLength
    // counts twice.
    if ((b0 >> 4) == 0xE) return (uint32_t(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    if ((b0 >> 3) == 0x1E)
        return (uint32_t(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    // A byte that cannot start a sequence yields the replacement character, which lies outside the
    // double-weight range.
    return 0xFFFD;
}

}  // namespace

std::shared_ptr<OVSetingCameraNameViewController> OVSetingCameraNameViewController::initWithNibName(
    const std::string& nibName, std::shared_ptr<OVDeviceInfo> deviceInfo, bool isFromAddCamera) {
    auto screen = std::make_shared<OVSetingCameraNameViewController>(nibName);
    screen->deviceInfo_ = std::move(deviceInfo);
    screen->isFromAddDevicePage_ = isFromAddCamera;
    return screen;
}

OVSetingCameraNameViewController::OVSetingCameraNameViewController(std::string nibName)
    : OVBaseViewController(std::move(nibName)) {
    // Both registrations are needed before anything loads: the first supplies this screen's view,
    // the second the name cell that tableViewCellForRow asks for.
    registerNameScreenInterface();
    registerSettingCameraInterfaces();
}

OVSetingCameraNameViewController::~OVSetingCameraNameViewController() = default;

void OVSetingCameraNameViewController::viewDidLoad() {
    OVBaseViewController::viewDidLoad();
    setTitle("摄像机描述");
    setBackBarWithImage(nullptr);
    if (setCameraNameTableView_) {
        setCameraNameTableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
        setCameraNameTableView_->setBackgroundColor(Color::rgb255(236, 236, 236));
    }
    // The observer and the save button are held by the screen, so their closures take a weak
    // reference; a strong one would form a cycle and keep the screen alive.
    std::weak_ptr<OVSetingCameraNameViewController> weak =
        weakAs<OVSetingCameraNameViewController>();
    locationObserver_ = platform::NotificationCenter::shared().observe(
        kNotificationLocationDidSelectedName, [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->setLocationName(n);
        });
    if (OVLocationManager::needsPermission()) {
        // Held in a member so that the manager outlives this method while the user answers the
        // permission prompt.
        locationManager_ = std::make_shared<OVLocationManager>();
        if (platform::Screen::systemVersionAtLeast(8.0)) {
            locationManager_->requestWhenInUseAuthorization();
        }
    }
    setRightBarWithTitle("保存", [weak] {
        if (auto self = weak.lock()) self->submit();
    });
    hintLabel_ = std::make_shared<platform::Label>(
        Rect{10, 60, platform::Screen::bounds().size.width - 20, 44});
    hintLabel_->setBackgroundColor(Color::clear());
    hintLabel_->setTextColor(Color::lightGray());
    hintLabel_->setFont(platform::Font::system(12));
    hintLabel_->setNumberOfLines(0);
    hintLabel_->setText(kHint);
    view()->addSubview(hintLabel_);
}

void OVSetingCameraNameViewController::viewWillAppear(bool animated) {
    OVBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

// Row 0 is a grey spacer and row 1 the name field. Both share one cell class and reuse identifier,
// so each branch has to set whatever the other one changes.
std::shared_ptr<platform::TableViewCell> OVSetingCameraNameViewController::tableViewCellForRow(
    platform::TableView& table, platform::IndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<OVSetingCameraNameCell>(table.dequeueReusableCell(kReuseId));
    if (!cell) {
        auto objects = platform::loadInterface("OVSetingCameraNameCell", this);
        if (!objects.empty()) cell = std::dynamic_pointer_cast<OVSetingCameraNameCell>(objects[0]);
        // Last resort when the layout yields no cell of the right class, so the code below can use
        // the pointer without a check.
        if (!cell) cell = std::make_shared<OVSetingCameraNameCell>();
        table.registerCellInterface(kReuseId, "OVSetingCameraNameCell");
    }
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    if (path.row == 0) {
        cell->setBackgroundColor(Color::rgb255(236, 236, 236));
        cell->titleLbl()->setHidden(true);
        cell->detaileText()->setHidden(true);
        cell->arrowImageView()->setHidden(true);
        cell->contentView()->setBackgroundColor(Color::clear());
        return cell;
    }
    // A reused spacer comes back with its parts hidden.
    cell->setBackgroundColor(Color::white());
    cell->titleLbl()->setHidden(false);
    cell->detaileText()->setHidden(false);
    cell->titleLbl()->setText("名称");
    cell->detaileText()->setTextColor(Color::rgb255(26, 156, 254));
    // The default name goes into the shared record, not just into the field, so other holders of
    // the record see it too.
    if (deviceInfo_ && !deviceInfo_->title()) deviceInfo_->setTitle(std::string("我的摄像机"));
    cell->detaileText()->setText(deviceInfo_ ? deviceInfo_->title().value_or("") : "");
    cell->arrowImageView()->setHidden(true);
    // Weak, because the table owns the cell; nameField() returns null before this row is built and
    // after its cell is destroyed.
    nameCell_ = cell;
    return cell;
}

platform::TextField* OVSetingCameraNameViewController::nameField() const {
    auto cell = nameCell_.lock();
    return cell ? cell->detaileText() : nullptr;
}

// Adds the UTF-16 length of each character, plus one for those in the double range. "摄像机1" gives 2
// + 2 + 2 + 1 = 7; a character outside the basic plane already counts 2 as a surrogate pair.
size_t OVSetingCameraNameViewController::weightedLength(std::string_view text) {
    size_t length = 0;
    for (const std::string& c : platform::text::characters(text)) {
        length += platform::text::utf16Length(c);
        const uint32_t cp = codePoint(c);
        if (cp >= 0x4E00 && cp <= 0x9FFF) ++length;
    }
    return length;
}

bool OVSetingCameraNameViewController::checkStr(const std::string& text) {
    // The limit itself passes: eight double-weight characters make 16 and are accepted, nine make
    // 18 and are refused.
    if (weightedLength(text) > kMaxWeightedLength) {
        showToast(1, "字数超出限制范围");
        return false;
    }
    return true;
}

// Trims first, so the length check, the empty check and the request all work on the same text. An
// unbuilt name row reads as an empty name and stops at the second check.
void OVSetingCameraNameViewController::submit() {
    view()->endEditing(true);
    auto* field = nameField();
    const std::string name =
        AdditionsFunction::trimBeginAndEnd(field ? field->text() : std::string()).value_or("");
    const std::string location;
    if (!checkStr(name)) return;
    if (name.empty()) {
        showToast(1, platform::Resources::localizedString("camera name can not be whitespace",
                                                          "TesselOkavo"));
        return;
    }
    // Leaves before the saving toast goes up, since without a record no callback would follow.
    if (!deviceInfo_) return;
    showToastAttachToWindow(0, "正在保存...", false);
    std::weak_ptr<OVSetingCameraNameViewController> weak =
        weakAs<OVSetingCameraNameViewController>();
    // An empty location keeps the camera's own: the manager sends the current one.
    OVMyDeviceManager::sharedMyDeviceManager().modifyDeviceInfo(
        deviceInfo_, name, location,
        [weak](const platform::Dict&) {
            auto self = weak.lock();
            if (!self) return;
            // The manager has set the record and its stored row.
            self->view()->endEditing(true);
            // Locked afresh inside the block, because the screen may be gone by the time it runs.
            platform::dispatchMain([weak] {
                if (auto s = weak.lock()) s->backView();
            });
        },
        [weak](const std::string& message) {
            // The screen stays open on failure, with the typed name still in the field for another
            // try.
            if (auto self = weak.lock()) self->showToast(1, message);
        });
}

void OVSetingCameraNameViewController::setLocationName(const platform::Notification& notification) {
    const platform::Value& name = notification.userInfo["name"];
    // A picker answer without a place name changes nothing.
    if (!deviceInfo_ || !name.isText()) return;
    deviceInfo_->setLocation(name.text());
}
