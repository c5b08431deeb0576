#include "platform/ui/control.h"

#include <algorithm>
#include <cstdio>

namespace platform {

Control::Control() {
    setBackgroundColor(std::nullopt);
}

int Control::addTarget(unsigned events, Action action) {
    int id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

int Control::addAction(unsigned events, std::function<void()> action) {
    return addTarget(events, [action = std::move(action)](Control&) {
        if (action) action();
    });
}

void Control::removeTarget(int id) {
    std::erase_if(targets_, [&](const Target& t) { return t.id == id; });
}

void Control::removeAllTargets(unsigned events) {
    for (auto& t : targets_) t.events &= ~events;
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

bool Control::hasActionsFor(unsigned events) const {
    return std::any_of(targets_.begin(), targets_.end(),
                       [&](const Target& t) { return (t.events & events) != 0; });
}

void Control::sendActions(unsigned events) {
    OKAVO_ASSERT_MAIN_THREAD();
    // Actions may remove targets or release this control: run over a copy, kept alive.
    auto keep = weak_from_this().lock();
    auto copy = targets_;
    for (auto& t : copy) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    stateChanged();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateChanged();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateChanged();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

bool Control::touchDown() {
    if (!enabled_) return false;
    auto keep = weak_from_this().lock();
    setHighlighted(true);
    // Tracking starts once the touch-down actions have run: they see where the touch began.
    sendActions(ControlEventTouchDown);
    tracking_ = true;
    return true;
}

void Control::touchUp(bool inside) {
    if (!tracking_) return;
    auto keep = weak_from_this().lock();
    tracking_ = false;
    setHighlighted(false);
    // A touch that ends outside the control does not count as a press.
    sendActions(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchCancel() {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActions(ControlEventTouchCancel);
}

// ---- Button ---------------------------------------------------------------------------

Button::Button(ButtonType type) : type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(type == ButtonType::System ? 15 : 15));
    imageView_ = std::make_shared<ImageView>();
    addSubview(imageView_);
    addSubview(titleLabel_);
    updateContent();
}

Button::Button(ButtonType type, const Rect& frame) : Button(type) {
    setFrame(frame);
}

template <typename T>
const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return &it->second;
    // Highlighted or disabled while selected: the selected state's value comes next.
    if ((state & ControlStateSelected) && state != ControlStateSelected) {
        it = m.find(ControlStateSelected);
        if (it != m.end()) return &it->second;
    }
    it = m.find(ControlStateNormal);
    return it != m.end() ? &it->second : nullptr;
}

void Button::setTitle(std::string title, unsigned state) {
    titles_[state] = std::move(title);
    updateContent();
}

std::string Button::title(unsigned state) const {
    if (auto a = lookup(attributedTitles_, state)) return a->string();
    auto t = lookup(titles_, state);
    return t ? *t : std::string();
}

void Button::setAttributedTitle(AttributedString title, unsigned state) {
    attributedTitles_[state] = std::move(title);
    updateContent();
}

std::optional<AttributedString> Button::attributedTitle(unsigned state) const {
    auto a = lookup(attributedTitles_, state);
    if (!a) return std::nullopt;
    return *a;
}

void Button::setTitleColor(Color color, unsigned state) {
    titleColors_[state] = color;
    updateContent();
}

Color Button::titleColor(unsigned state) const {
    if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
    // A system button greys out when disabled unless told a colour for that state.
    if (type_ == ButtonType::System && (state & ControlStateDisabled)) {
        return Color::rgba(0.5, 0.5, 0.5, 0.5);
    }
    if (auto c = lookup(titleColors_, state)) return *c;
    if (type_ == ButtonType::System) {
        Color tint = tintColor();
        return (state & ControlStateHighlighted) ? tint.withAlpha(0.2) : tint;
    }
    return Color::white();
}

void Button::setImage(ImagePtr image, unsigned state) {
    images_[state] = std::move(image);
    updateContent();
}

ImagePtr Button::image(unsigned state) const {
    auto i = lookup(images_, state);
    return i ? *i : nullptr;
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    backgroundImages_[state] = std::move(image);
    updateContent();
}

ImagePtr Button::backgroundImage(unsigned state) const {
    auto i = lookup(backgroundImages_, state);
    return i ? *i : nullptr;
}

void Button::updateContent() {
    applyContent();
    setNeedsLayout();
}

void Button::applyContent() {
    unsigned s = state();
    if (auto a = attributedTitle(s)) {
        titleLabel_->setAttributedText(*a);
    } else {
        titleLabel_->setText(title(s));
    }
    titleLabel_->setTextColor(titleColor(s));
    imageView_->setImage(image(s));
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setHidden(!imageView_->image());
}

void Button::layoutSubviews() {
    applyContent();
    Rect area = bounds().insetBy(contentInsets_);
    Size img = imageView_->image() ? imageView_->image()->size() : Size{};
    Size txt = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({});
    txt.width = std::min(txt.width, std::max(0.0, area.width() - img.width));
    double total = img.width + txt.width;
    double x = area.x() + (area.width() - total) / 2;
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Left) x = area.x();
    if (contentHorizontalAlignment() == ContentHorizontalAlignment::Right) x = area.maxX() - total;
    imageView_->setFrame(Rect(x, area.y() + (area.height() - img.height) / 2, img.width, img.height)
                             .insetBy(imageInsets_));
    titleLabel_->setFrame(
        Rect(x + img.width, area.y() + (area.height() - txt.height) / 2, txt.width, txt.height)
            .insetBy(titleInsets_));
}

Size Button::sizeThatFits(Size) const {
    Size img = imageView_->image() ? imageView_->image()->size() : Size{};
    Size txt = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({});
    if (auto bg = currentBackgroundImage()) {
        img.width = std::max(img.width, bg->size().width - txt.width);
        img.height = std::max(img.height, bg->size().height);
    }
    return {img.width + txt.width + contentInsets_.left + contentInsets_.right,
            std::max({img.height, txt.height, 30.0 * (type_ == ButtonType::System)}) +
                contentInsets_.top + contentInsets_.bottom};
}

std::string Button::describe() const {
    std::string s = Control::describe();
    if (!isEnabled()) s += " disabled";
    if (isSelected()) s += " selected";
    if (auto img = currentImage(); img && !img->name().empty()) s += " image=" + img->name();
    return s;
}

// ---- Switch ---------------------------------------------------------------------------

Switch::Switch() {
    setFrame({0, 0, 51, 31});
}

Switch::Switch(const Rect& frame) : Switch() {
    // The platform keeps a switch at its own size.
    setFrame({frame.x(), frame.y(), 51, 31});
}

void Switch::touchUp(bool inside) {
    if (!isTracking()) return;
    auto keep = weak_from_this().lock();
    if (inside) on_ = !on_;
    Control::touchUp(inside);
    if (inside) sendActions(ControlEventValueChanged);
}

// ---- Slider ---------------------------------------------------------------------------

Slider::Slider() {
    setFrame({0, 0, 118, 31});
}

Slider::Slider(const Rect& frame) : Slider() {
    setFrame(frame);
}

void Slider::setValue(double value, bool) {
    value_ = std::clamp(value, min_, std::max(min_, max_));
}

void Slider::setMinimumValue(double v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

ImagePtr Slider::thumbImage(unsigned state) const {
    auto it = thumbImages_.find(state);
    if (it == thumbImages_.end()) it = thumbImages_.find(ControlStateNormal);
    return it == thumbImages_.end() ? nullptr : it->second;
}

bool Slider::drag(const std::vector<double>& values) {
    if (!touchDown()) return false;
    auto keep = weak_from_this().lock();
    double start = value_;
    for (double v : values) {
        double before = value_;
        setValue(v);
        if (continuous_ && value_ != before) sendActions(ControlEventValueChanged);
    }
    if (!continuous_ && value_ != start) sendActions(ControlEventValueChanged);
    touchUp(true);
    return true;
}

std::string Slider::describe() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, " value=%g", value_);
    return Control::describe() + buf;
}

}  // namespace platform
