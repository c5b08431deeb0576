/*
 * Builds the rows and small views used by the camera settings in code, and registers them under
 * the names that layout loading asks for. A settings row is chosen by type from five looks, filled
 * by one setter, and reports switch and slider changes to its delegate. The picture-orientation
 * overlay sits on the main window, passes the pressed button's index to a block and removes
 * itself. Registration has to come before loading, so the factory functions call it first. The
 * slider event count is a single variable shared by all rows.
 */
#include "app/cameras/ov_setting_camera_cells.h"

#include <cmath>
#include <mutex>

#include "app/model/ov_device_info.h"
#include "app/foundation/ov_app_windows.h"
#include "app/foundation/ov_cell_labels.h"
#include "platform/foundation/log.h"
#include "platform/ui/interface.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Image;
using platform::Rect;

namespace {

// Main thread only, like every cell.
int32_t sliderEvents = 0;

const Color kTitleColor = Color::rgb255(51, 51, 51);
const Color kDetailColor = Color::rgb255(135, 135, 135);

// The top-level object of the layout file for each kind.
int lookForType(int32_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// ---- OVSetingCameraCell ----------------------------------------------------------------

OVSetingCameraCell::OVSetingCameraCell(int look)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, "OVSetingCameraCell"),
      look_(look) {
    const double width = platform::Screen::bounds().size.width;
    // The slider row is 90 high because its slider sits on a second line, below the 44-point line
    // with icon and title.
    setFrame(Rect{0, 0, width, look == 4 ? 90.0 : 44.0});
    platform::View* content = contentView();
    if (look == 0) {
        setBackgroundColor(Color::clear());
        content->setBackgroundColor(Color::clear());
        // A spacer stops here without icon or labels; layoutSubviews returns early for the same
        // look and so never touches those null members.
        return;
    }
    setBackgroundColor(Color::white());
    iconImageView_ = std::make_shared<platform::ImageView>();
    content->addSubview(iconImageView_);
    lblTitle_ = ovcell::label(15, kTitleColor);
    content->addSubview(lblTitle_);
    lblContent_ = ovcell::label(13, kDetailColor);
    lblContent_->setTextAlignment(platform::TextAlignment::Right);
    content->addSubview(lblContent_);
    if (look == 1) {
        arrowImg_ = std::make_shared<platform::ImageView>(Image::named("set_arrow"));
        content->addSubview(arrowImg_);
    }
    if (look == 2 || look == 3) {
        switchButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom);
        if (look == 2) {
            switchButton_->setImage(Image::named("set_switch_off"));
            // The selected state carries the "on" picture, so setSwitchOn has only to change the
            // selection for a type 3 row.
            switchButton_->setImage(Image::named("set_switch_on"), platform::ControlStateSelected);
        } else {
            // The row takes the tap; the picture only shows the row's state.
            switchButton_->setUserInteractionEnabled(false);
            switchButton_->titleLabel()->setFont(platform::Font::system(13));
            switchButton_->setTitleColor(kDetailColor);
        }
        content->addSubview(switchButton_);
    }
    if (look == 4) {
        mySlider_ = std::make_shared<platform::Slider>();
        // The range makes the slider's value a number from 0 to 100, the scale on which
        // slideChangeValue applies its threshold of 4.
        mySlider_->setMinimumValue(0);
        mySlider_->setMaximumValue(100);
        mySlider_->setMinimumTrackTintColor(Color::rgb255(0, 174, 255));
        content->addSubview(mySlider_);
    }
}

// Kept apart from the constructor because the handlers need a weak reference to the cell, and that
// requires a shared owner. The layout builder calls it right after make_shared. Call it once per
// cell: a second call would add the handlers again, and a press would then flip the switch twice.
void OVSetingCameraCell::connect() {
    std::weak_ptr<OVSetingCameraCell> weak = weakAs<OVSetingCameraCell>();
    if (switchButton_ && look_ == 2) {
        switchButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
            if (auto self = weak.lock()) self->switchButtonPressed();
        });
    }
    if (mySlider_) {
        // One drag is one pair of untracked events: the touch-down records where the change
        // started, the lift (or a cancel) ends it. Moves while the finger is down are ignored.
        mySlider_->addTarget(platform::ControlEventTouchDown | platform::ControlEventValueChanged |
                                 platform::ControlEventTouchUpInside |
                                 platform::ControlEventTouchUpOutside |
                                 platform::ControlEventTouchCancel,
                             [weak](platform::Control& c) {
                                 auto self = weak.lock();
                                 auto* slider = dynamic_cast<platform::Slider*>(&c);
                                 if (self && slider) self->slideChangeValue(*slider);
                             });
    }
}

// Places the parts by look and by the current width. On a 320-wide row the detail text ends at
// 305, or at 290 when an arrow is visible, which leaves the arrow its place from 297 to 305.
void OVSetingCameraCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (look_ == 0) return;
    const double w = bounds().size.width;
    // Centres the 44-point line in a taller row: a height of 60 gives a top of 8. The slider row
    // keeps its line at the top instead, since the slider starts at 44.
    const double rowTop = look_ == 4 ? 0 : (bounds().size.height - 44) / 2;
    iconImageView_->setFrame(Rect{15, rowTop + 11, 22, 22});
    lblTitle_->setFrame(Rect{47, rowTop, w - 47 - 110, 44});
    double right = w - 15;
    if (arrowImg_) {
        arrowImg_->setFrame(Rect{w - 23, rowTop + 15.5, 8, 13});
        // A hidden arrow, as in a type 6 row, gives its space back to the detail text.
        if (!arrowImg_->isHidden()) right = w - 30;
    }
    lblContent_->setFrame(Rect{right - 100, rowTop, 100, 44});
    if (switchButton_) {
        const double bw = look_ == 2 ? 51 : 60;
        switchButton_->setFrame(Rect{w - 15 - bw, rowTop + (44 - 31) / 2, bw, 31});
    }
    if (mySlider_) mySlider_->setFrame(Rect{47, 44, w - 47 - 20, 34});
}

// Loads the whole set of looks and keeps the one that fits the type. The type is stored before the
// cell is returned, because setCellTitle and setSwitchOn branch on it.
std::shared_ptr<OVSetingCameraCell> OVSetingCameraCell::cellFromXibWithDeviceInfo(
    std::shared_ptr<OVDeviceInfo> deviceInfo, std::weak_ptr<setingCellDelegate> delegate,
    int32_t cellType) {
    registerSettingCameraInterfaces();
    auto objects = platform::loadInterface("OVSetingCameraCell", nullptr);
    const size_t look = size_t(lookForType(cellType));
    std::shared_ptr<OVSetingCameraCell> cell;
    if (look < objects.size()) cell = std::dynamic_pointer_cast<OVSetingCameraCell>(objects[look]);
    // Covers a layout that is too short or holds another class: the caller still gets a cell, a
    // blank one, and never null.
    if (!cell) cell = std::make_shared<OVSetingCameraCell>(0);
    if (cellType == 6 && cell->arrowImg_) cell->arrowImg_->setHidden(true);
    cell->type_ = cellType;
    cell->delegate_ = std::move(delegate);
    cell->deviceInfo_ = std::move(deviceInfo);
    return cell;
}

// Fills the row from one loosely typed value. A type 5 row takes it as the slider position. Types
// 3 and 4 read a number as on or off, and text as a picture name or a caption. Other types ignore
// the value and show just the title, icon and content.
void OVSetingCameraCell::setCellTitle(const std::string& title, const std::string& iconName,
                                      const std::optional<std::string>& content,
                                      const platform::Value& value) {
    if (lblTitle_) lblTitle_->setText(title);
    if (lblContent_) lblContent_->setText(content.value_or(""));
    // No value is a setting nobody knows: no control shows one.
    if (type_ == 5 && mySlider_) {
        // Hidden is written both ways, so a row refilled with a real value shows its control
        // again.
        mySlider_->setHidden(value.isMissingOrNull());
        mySlider_->setValue(value.doubleValue());
    }
    if ((type_ == 3 || type_ == 4) && switchButton_) {
        switchButton_->setHidden(value.isMissingOrNull());
        if (value.isNumber()) {
            setSwitchOn(value.boolValue());
        } else if (value.isText()) {
            const std::string& text = value.text();
            // Text containing "png" anywhere is taken as an image name, other text as a caption.
            // Each branch clears what the other one sets, so a refilled button never shows both.
            if (text.find("png") != std::string::npos) {
                switchButton_->setImage(Image::named(text));
                switchButton_->setTitle("");
            } else {
                switchButton_->setTitle(text);
                switchButton_->setImage(nullptr);
            }
        }
    }
    if (iconImageView_)
        iconImageView_->setImage(iconName.empty() ? nullptr : Image::named(iconName));
    // The frames depend on whether the arrow is hidden, so a new layout pass is requested after a
    // refill.
    setNeedsLayout();
}

// Changes the state and the picture without telling the delegate, so filling a row from stored
// settings does not come back as a user action. The state is kept even when the row has no button.
void OVSetingCameraCell::setSwitchOn(bool on) {
    switchOn_ = on;
    if (!switchButton_) return;
    if (type_ == 3) switchButton_->setSelected(on);
    if (type_ == 4) {
        switchButton_->setBackgroundImage(
            Image::named(on ? "set_camera_upside_icon" : "set_camera_icon"));
    }
}

// Flips before reporting, so the delegate receives the new state. The row does not wait for an
// answer: if the change fails elsewhere, someone has to call setSwitchOn with the old value.
void OVSetingCameraCell::switchButtonPressed() {
    setSwitchOn(!switchOn_);
    if (auto d = delegate()) d->settingCellSwitchStateChanged(*this, switchOn_);
}

// Pairs the events by count: the first stores the old value, the second compares and resets the
// count to 0. Going from 50 to 53.9 truncates to a change of 3 and is dropped; going from 50 to 54
// gives 4 and is reported as 54. The delegate gets the final position, not the difference.
void OVSetingCameraCell::slideChangeValue(platform::Slider& slider) {
    if (slider.isTracking()) return;
    const int32_t before = sliderEvents++;
    if (before == 0) volumeOldValue_ = float(slider.value());
    if (sliderEvents != 2) return;
    sliderEvents = 0;
    volumeNewValue_ = float(slider.value());
    const int32_t change = int32_t(std::trunc(volumeNewValue_ - volumeOldValue_));
    if (std::abs(change) < 4) return;
    if (auto d = delegate())
        d->settingCellSoudValueChanged(*this, int32_t(std::trunc(slider.value())));
}

int32_t OVSetingCameraCell::sliderEventCount() {
    return sliderEvents;
}

void OVSetingCameraCell::resetSliderEventCountForTesting() {
    sliderEvents = 0;
}

// ---- OVGuidView --------------------------------------------------------------------------

OVGuidView::OVGuidView() = default;

// Makes the button backgrounds stretchable, keeping a 5-point border fixed. The 20 by 20 filled
// pictures from the builder thus stretch in their middle 10 by 10. Call it once buttonArray_ is
// filled, as the builder does; with an empty array it changes nothing.
void OVGuidView::awakeFromNib() {
    const platform::EdgeInsets caps{5, 5, 5, 5};
    for (const auto& button : buttonArray_) {
        for (unsigned state :
             {unsigned(platform::ControlStateNormal), unsigned(platform::ControlStateHighlighted),
              unsigned(platform::ControlStateSelected)}) {
            if (auto picture = button->backgroundImage(state)) {
                button->setBackgroundImage(picture->resizable(caps), state);
            }
        }
    }
}

// Shows the overlay on the main window and returns it, or null when there is no window or the
// layout gives no such view. In both null cases the block is never stored, so the caller should
// not wait for it.
std::shared_ptr<OVGuidView> OVGuidView::showGuidViewWithUpside(bool upside, ButtonBlock block) {
    registerSettingCameraInterfaces();
    platform::Window* window = OVAppMainWindow();
    if (!window) return nullptr;
    // The tag finds an overlay that is still up, so two never stack. The old one leaves without
    // its block being called.
    if (auto* old = dynamic_cast<OVGuidView*>(window->viewWithTag(kTag)))
        old->removeFromSuperview();
    auto guid = platform::loadLastFromInterface<OVGuidView>("OVGuidView", nullptr);
    if (!guid) return nullptr;
    guid->setTag(kTag);
    guid->block_ = std::move(block);
    guid->setUpside(upside);
    // Added before the edges are pinned, since the constraints tie the overlay to the window as
    // its superview.
    window->addSubview(guid);
    platform::layout::pinEdges(guid, window->sharedView());
    return guid;
}

void OVGuidView::setUpside(bool upside) {
    if (upside == upside_) return;
    upside_ = upside;
    const size_t chosen = upside ? 1 : 0;
    // On a change, button 1 stands for the flipped picture and button 0 for the normal one. The
    // chosen button stops taking touches, so the user can press just the other one.
    for (size_t i = 0; i < buttonArray_.size(); ++i) {
        buttonArray_[i]->setSelected(i == chosen);
        buttonArray_[i]->setUserInteractionEnabled(i != chosen);
    }
}

// Finds the button by identity, so its position in buttonArray_ is the index handed to the block:
// 0 for normal, 1 for flipped. A button that is not in the array is ignored.
void OVGuidView::menuButtonPressed(platform::Button& button) {
    int index = -1;
    for (size_t i = 0; i < buttonArray_.size(); ++i) {
        if (buttonArray_[i].get() == &button) index = int(i);
    }
    if (index < 0) return;
    // Holds the overlay until the method ends; the block or the removal could otherwise drop the
    // last reference while members are still in use.
    auto keep = sharedAs<OVGuidView>();
    setUpside(index != 0);
    if (block_) block_(index);
    removeFromSuperview();
}

// Closes without calling the block, so a caller hears nothing when the user cancels.
void OVGuidView::closeButtonPressed() {
    removeFromSuperview();
}

// ---- outlet-only views -------------------------------------------------------------------

OVSetingCameraNameCell::OVSetingCameraNameCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, "setCameraName") {
    setFrame(Rect{0, 0, platform::Screen::bounds().size.width, 45});
    titleLbl_ = ovcell::label(15, kTitleColor);
    detaileText_ = std::make_shared<platform::TextField>();
    detaileText_->setFont(platform::Font::system(15));
    detaileText_->setTextAlignment(platform::TextAlignment::Right);
    detaileText_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    arrowImageView_ = std::make_shared<platform::ImageView>(Image::named("set_arrow"));
    contentView()->addSubview(titleLbl_);
    contentView()->addSubview(detaileText_);
    contentView()->addSubview(arrowImageView_);
    setBackgroundColor(Color::white());
}

void OVSetingCameraNameCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = bounds().size.width;
    const double h = bounds().size.height;
    titleLbl_->setFrame(Rect{15, 0, 80, h});
    // The field leaves 30 points free on the right whether or not the arrow is hidden. At a width
    // of 320 it runs from 95 to 290, and the arrow from 297 to 305.
    detaileText_->setFrame(Rect{95, 0, w - 95 - 30, h});
    arrowImageView_->setFrame(Rect{w - 23, (h - 13) / 2, 8, 13});
}

OVSetingHeaderView::OVSetingHeaderView() = default;

// Moves the back button up by 20 points on systems before 7.0: the builder's constant of 27
// becomes 7. It must run once, after backConstraint_ is set, because each further call would
// subtract another 20.
void OVSetingHeaderView::awakeFromNib() {
    if (platform::Screen::systemVersion() < 7.0 && backConstraint_) {
        backConstraint_->setConstant(backConstraint_->constant() - 20);
    }
}

OVSetingCameraDetailCell::OVSetingCameraDetailCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, "setCameraDetail") {
    setFrame(Rect{0, 0, platform::Screen::bounds().size.width, 44});
    titleLab_ = ovcell::label(15, kTitleColor);
    contentLab_ = ovcell::label(14, kDetailColor);
    contentLab_->setTextAlignment(platform::TextAlignment::Right);
    lineViwe_ = std::make_shared<platform::View>();
    lineViwe_->setBackgroundColor(Color::rgb255(220, 220, 220));
    contentView()->addSubview(titleLab_);
    contentView()->addSubview(contentLab_);
    contentView()->addSubview(lineViwe_);
    contentView()->setBackgroundColor(Color::white());
}

void OVSetingCameraDetailCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double w = bounds().size.width;
    const double h = bounds().size.height;
    titleLab_->setFrame(Rect{15, 0, 120, h});
    contentLab_->setFrame(Rect{135, 0, w - 135 - 15, h});
    // A half-point separator along the bottom edge: in a 44-high row it sits at 43.5, indented 15
    // on the left and running to the right edge.
    lineViwe_->setFrame(Rect{15, h - 0.5, w - 15, 0.5});
}

// ---- layout files ------------------------------------------------------------------------

void registerSettingCameraInterfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerInterface("OVSetingCameraCell", [](platform::Object*) {
            std::vector<std::shared_ptr<platform::Object>> cells;
            // Order matters: the position in this list is the look that lookForType returns. A new
            // look needs a higher loop bound here and a case there.
            for (int look = 0; look < 5; ++look) {
                auto cell = std::make_shared<OVSetingCameraCell>(look);
                cell->connect();
                cells.push_back(cell);
            }
            return cells;
        });
        platform::registerInterface("OVGuidView", [](platform::Object*) {
            const Rect bounds = platform::Screen::bounds();
            auto guid = std::make_shared<OVGuidView>();
            guid->setFrame(bounds);
            guid->setBackgroundColor(Color::white(0, 0.5));
            const double boxWidth = 260, boxHeight = 200;
            auto box = std::make_shared<platform::View>(Rect{(bounds.width() - boxWidth) / 2,
                                                             (bounds.height() - boxHeight) / 2,
                                                             boxWidth, boxHeight});
            box->setBackgroundColor(Color::white());
            box->layer().cornerRadius = 6;
            box->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin |
                                     platform::AutoresizingFlexibleRightMargin |
                                     platform::AutoresizingFlexibleTopMargin |
                                     platform::AutoresizingFlexibleBottomMargin);
            guid->addSubview(box);
            auto title = ovcell::label(16, kTitleColor);
            title->setFrame(Rect{0, 10, boxWidth, 30});
            title->setTextAlignment(platform::TextAlignment::Center);
            title->setText("摄像机画面");
            box->addSubview(title);
            // The overlay owns its buttons and they own their handlers, so a strong reference in a
            // handler would keep the overlay alive after it is removed.
            std::weak_ptr<OVGuidView> weak = guid;
            const char* names[] = {"正常画面", "画面翻转"};
            for (int i = 0; i < 2; ++i) {
                // The buttons stack 55 points apart, at 55 and 110, so the second ends at 154
                // within the 200-high box.
                auto button = std::make_shared<platform::Button>(
                    platform::ButtonType::Custom, Rect{20, 55.0 + i * 55, boxWidth - 40, 44});
                button->setTitle(names[i]);
                button->setTitleColor(kTitleColor);
                button->setTitleColor(Color::white(), platform::ControlStateSelected);
                button->setBackgroundImage(Image::filled({20, 20}, Color::rgb255(240, 240, 240)));
                button->setBackgroundImage(Image::filled({20, 20}, Color::rgb255(200, 200, 200)),
                                           platform::ControlStateHighlighted);
                button->setBackgroundImage(Image::filled({20, 20}, Color::rgb255(0, 174, 255)),
                                           platform::ControlStateSelected);
                button->addTarget(platform::ControlEventTouchUpInside,
                                  [weak](platform::Control& c) {
                                      auto self = weak.lock();
                                      auto* pressed = dynamic_cast<platform::Button*>(&c);
                                      if (self && pressed) self->menuButtonPressed(*pressed);
                                  });
                box->addSubview(button);
                // The order of insertion fixes the meaning of the index: the normal picture first,
                // the flipped one second, as setUpside expects.
                guid->buttonArray_.push_back(button);
            }
            guid->closeButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                    Rect{boxWidth - 40, 5, 35, 35});
            guid->closeButton_->setTitle("关闭");
            guid->closeButton_->titleLabel()->setFont(platform::Font::system(12));
            guid->closeButton_->setTitleColor(kDetailColor);
            guid->closeButton_->addAction(platform::ControlEventTouchUpInside, [weak] {
                if (auto self = weak.lock()) self->closeButtonPressed();
            });
            box->addSubview(guid->closeButton_);
            // Called by hand because the view is built in code; it comes after the buttons have
            // their backgrounds, which it replaces with stretchable ones.
            guid->awakeFromNib();
            return std::vector<std::shared_ptr<platform::Object>>{guid};
        });
        platform::registerInterface("OVSetingCameraNameCell", [](platform::Object*) {
            return std::vector<std::shared_ptr<platform::Object>>{
                std::make_shared<OVSetingCameraNameCell>()};
        });
        platform::registerInterface("OVSetingCameraDetailCell", [](platform::Object*) {
            return std::vector<std::shared_ptr<platform::Object>>{
                std::make_shared<OVSetingCameraDetailCell>()};
        });
        platform::registerInterface("OVSetingHeaderView", [](platform::Object*) {
            const double width = platform::Screen::bounds().size.width;
            auto header = std::make_shared<OVSetingHeaderView>();
            header->setFrame(Rect{0, 0, width, 64});
            header->setBackgroundColor(Color::rgb255(0, 174, 255));
            header->leftBtn_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                  Rect{10, 27, 30, 30});
            header->leftBtn_->setImage(Image::named("back_bar"));
            header->editBtn_ = std::make_shared<platform::Button>(platform::ButtonType::Custom,
                                                                  Rect{width - 60, 27, 50, 30});
            header->titleLbl_ = ovcell::label(17, Color::white());
            header->titleLbl_->setTextAlignment(platform::TextAlignment::Center);
            header->titleLbl_->setFrame(Rect{60, 27, width - 120, 30});
            header->addSubview(header->leftBtn_);
            header->addSubview(header->editBtn_);
            header->addSubview(header->titleLbl_);
            // Kept in a member so that awakeFromNib, called just below, can adjust the constant
            // for older systems.
            header->backConstraint_ =
                platform::layout::pin(header->leftBtn_, platform::LayoutAttribute::Top, header,
                                      platform::LayoutAttribute::Top, 27);
            header->awakeFromNib();
            return std::vector<std::shared_ptr<platform::Object>>{header};
        });
    });
}
