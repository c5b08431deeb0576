#include "platform/ui/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cctype>
#include <cstdlib>

#include <cairo.h>

#include "platform/foundation/paths.h"
#include "platform/ui/control.h"
#include "platform/ui/graphics.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/screen.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_input_geometry.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

void roundedPath(cairo_t* cr, const Rect& r, double radius) {
    cairo_new_path(cr);
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void clipTo(cairo_t* cr, const Rect& r) {
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
}

void fill(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_fill(cr);
}

// A label's text is measured only when a picture under its label asks: measuring every
// label costs more than drawing a box of the screen again.
struct LabelText {
    std::string text;
    Font font;
    Rect area, bounds;
    TextAlignment alignment;
    int lines;
    cairo_matrix_t matrix;  // the label's user space
};

// Text the views draw of their own, where it lands on the surface, found before a
// picture is drawn: a placeholder under text neither writes its name over it nor keeps a
// fill the text cannot be read on. Opaque grounds drawn between a picture and a text (a
// button's own colour under its title) hide the picture from that text.
struct Mark {
    double x0, y0, x1, y1;  // device pixels; for a text not measured yet, its label's box
    Color color;            // the text's; unused for a ground
    int order;              // when it is drawn: twice the view's order, + 1 for a layer
                            // a view draws over its own content (a bar's indicator)
    std::optional<LabelText> unmeasured;
    // A ground a picture under it shows through (an overlay's box): a text on it needs no
    // help from the picture, and the picture writes no name under it.
    bool seeThrough = false;
};

struct DrawPass {
    std::vector<Mark> texts;
    std::vector<Mark> grounds;
    int order = 0;    // views entered so far
    int current = 0;  // the mark order of what is being drawn
    // The earliest moment (main loop's clock) at which a view drawn changes by itself.
    std::optional<double> nextChange;
    // Where the views that change by themselves are drawn, and those changing off the main
    // loop (device pixels).
    std::vector<PixelBox> moving, offLoop;
    // The device pixels drawn again, all when none.
    const std::vector<PixelBox>* clip = nullptr;
    void changesAt(std::optional<double> at) {
        if (at && (!nextChange || *at < *nextChange)) nextChange = at;
    }
    bool meetsClip(const PixelBox& b) const {
        if (!clip) return true;
        return std::any_of(clip->begin(), clip->end(), [&](const PixelBox& c) {
            return b.x < c.x + c.width && c.x < b.x + b.width && b.y < c.y + c.height &&
                   c.y < b.y + b.height;
        });
    }
};

thread_local DrawPass* tPass = nullptr;

struct DeviceBox {
    double x0, y0, x1, y1;
};

DeviceBox deviceBox(const cairo_matrix_t& userToDevice, const Rect& r) {
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()};
    double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    DeviceBox box{1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < 4; ++i) {
        cairo_matrix_transform_point(&userToDevice, &xs[i], &ys[i]);
        box.x0 = std::min(box.x0, xs[i]);
        box.y0 = std::min(box.y0, ys[i]);
        box.x1 = std::max(box.x1, xs[i]);
        box.y1 = std::max(box.y1, ys[i]);
    }
    return box;
}

DeviceBox deviceBox(cairo_t* cr, const Rect& r) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return deviceBox(m, r);
}

// The whole device pixels `r` (in the current user space) touches, with one more around
// it for what antialiasing lays on its edge.
PixelBox pixelBox(cairo_t* cr, const Rect& r) {
    const DeviceBox d = deviceBox(cr, r);
    const double x0 = std::floor(d.x0) - 1, y0 = std::floor(d.y0) - 1;
    const double x1 = std::ceil(d.x1) + 1, y1 = std::ceil(d.y1) + 1;
    constexpr double kFar = 1 << 20;
    return {int(std::clamp(x0, -kFar, kFar)), int(std::clamp(y0, -kFar, kFar)),
            int(std::clamp(x1 - x0, 0.0, kFar)), int(std::clamp(y1 - y0, 0.0, kFar))};
}

// The box text takes in `area`, placed as it is drawn: centred vertically, and
// horizontally by its alignment.
Rect textBox(std::string_view text, const Font& font, const Rect& area, TextAlignment alignment,
             int lines) {
    FontTextMeasurer fonts;
    const Size used = fonts.measure(text, font, lines == 1 ? 0 : area.width(), lines);
    const double w = std::min(used.width, area.width());
    double x = area.x();
    if (alignment == TextAlignment::Center) x = area.midX() - w / 2;
    if (alignment == TextAlignment::Right) x = area.maxX() - w;
    return {x, area.y() + (area.height() - used.height) / 2, w, used.height};
}

// The part of `r` inside `box`; empty when they do not meet.
Rect within(const Rect& r, const Rect& box) {
    const double x0 = std::max(r.minX(), box.minX()), y0 = std::max(r.minY(), box.minY());
    const double x1 = std::min(r.maxX(), box.maxX()), y1 = std::min(r.maxY(), box.maxY());
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// Where a label's text lies, measured now; nowhere for a text that takes no room.
void measure(Mark& t) {
    const LabelText& l = *t.unmeasured;
    const Rect box = within(textBox(l.text, l.font, l.area, l.alignment, l.lines), l.bounds);
    const DeviceBox d =
        box.width() <= 0 || box.height() <= 0 ? DeviceBox{0, 0, 0, 0} : deviceBox(l.matrix, box);
    t.x0 = d.x0, t.y0 = d.y0, t.x1 = d.x1, t.y1 = d.y1;
    t.unmeasured.reset();
}

// A patch of a placeholder under one text the placeholder's own fill cannot serve.
struct Plate {
    DeviceBox box;
    Color fill;
};

// How a picture drawn now, as the content of the view being drawn, looks if it is a
// placeholder: a background never writes its name; text drawn over it (by this view or a
// later one, on no opaque ground of its own) takes the name away and sets the fill.
// Texts of several colours: the whole picture takes the fill that changes it least while
// serving one of them, and every text that fill leaves hard to read gets a plate of its
// own under it. So a text that turns red over a background leaves the background as it was.
PlaceholderLook lookAt(cairo_t* cr, const Image& image, const Rect& rect, bool background,
                       std::vector<Plate>* plates) {
    PlaceholderLook look;
    look.name = !background;
    if (!tPass) return look;
    const DeviceBox box = deviceBox(cr, rect);
    const int order = tPass->current;
    std::vector<std::pair<Color, DeviceBox>> over;
    auto overlap = [&](const Mark& t) {
        return DeviceBox{std::max(box.x0, t.x0), std::max(box.y0, t.y0), std::min(box.x1, t.x1),
                         std::min(box.y1, t.y1)};
    };
    auto small = [](const DeviceBox& on) { return on.x1 - on.x0 <= 0.5 || on.y1 - on.y0 <= 0.5; };
    for (Mark& t : tPass->texts) {
        if (t.order < order) continue;
        DeviceBox on = overlap(t);
        if (small(on)) continue;
        // The label's box holds its text: only a text whose label meets the picture is
        // measured.
        if (t.unmeasured) {
            measure(t);
            on = overlap(t);
            if (small(on)) continue;
        }
        const auto ground =
            std::find_if(tPass->grounds.begin(), tPass->grounds.end(), [&](const Mark& g) {
                return g.order > order && g.order <= t.order && g.x0 <= on.x0 + 0.5 &&
                       g.y0 <= on.y0 + 0.5 && g.x1 >= on.x1 - 0.5 && g.y1 >= on.y1 - 0.5;
            });
        if (ground != tPass->grounds.end()) {
            if (ground->seeThrough) look.name = false;
            continue;
        }
        over.emplace_back(t.color, on);
        if (std::find(look.textOver.begin(), look.textOver.end(), t.color) == look.textOver.end())
            look.textOver.push_back(t.color);
    }
    if (!look.textOver.empty()) look.name = false;
    if (look.textOver.empty() || !image.isPlaceholder()) return look;
    const Color own = *image.placeholderFill();
    // A stand-in whose colour the list gives keeps it whatever is written on it (a screen's
    // background under a prompt that turns red): only the texts get plates.
    const bool keepsColour = image.hasListedColour();
    if (keepsColour) {
        look.textOver.clear();
    } else {
        if (look.textOver.size() < 2) return look;
        auto change = [&](const Color& fill) {
            return std::max(
                {std::abs(fill.r - own.r), std::abs(fill.g - own.g), std::abs(fill.b - own.b)});
        };
        Color served = look.textOver.front();
        double least = change(readableFillUnder({served}, own));
        for (const Color& c : look.textOver) {
            const double moved = change(readableFillUnder({c}, own));
            if (moved < least) served = c, least = moved;
        }
        look.textOver = {served};
    }
    if (!plates) return look;
    const Color whole = keepsColour ? own : readableFillUnder(look.textOver, own);
    constexpr double kReadable = 4.5;
    // A little room around the letters, as they reach past their measured box.
    double padX = 2, padY = 2;
    cairo_user_to_device_distance(cr, &padX, &padY);
    padX = std::abs(padX), padY = std::abs(padY);
    for (const auto& [color, on] : over) {
        if (contrastRatio(color, whole) >= kReadable) continue;
        const Color fill = readableFillUnder({color}, whole);
        if (fill == whole) continue;
        plates->push_back({{on.x0 - padX, on.y0 - padY, on.x1 + padX, on.y1 + padY}, fill});
    }
    return look;
}

// Lays the plates over the picture just drawn in `rect`, inside it.
void drawPlates(cairo_t* cr, const Rect& rect, const std::vector<Plate>& plates) {
    if (plates.empty()) return;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    for (const Plate& p : plates) {
        cairo_new_path(cr);
        cairo_rectangle(cr, p.box.x0, p.box.y0, p.box.x1 - p.box.x0, p.box.y1 - p.box.y0);
        cairo_set_source_rgba(cr, p.fill.r, p.fill.g, p.fill.b, 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void drawPictureAt(cairo_t* cr, const Image& image, const Rect& rect, bool background) {
    std::vector<Plate> plates;
    GraphicsContext(cr).drawImage(image, rect, lookAt(cr, image, rect, background, &plates));
    drawPlates(cr, rect, plates);
}

// Where a picture of `size` goes in `box` for a content mode.
Rect placeImage(Size size, const Rect& box, ContentMode mode) {
    double w = size.width, h = size.height;
    if (w <= 0 || h <= 0) return box;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = box.width() / w, sy = box.height() / h;
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return {box.midX() - w * s / 2, box.midY() - h * s / 2, w * s, h * s};
        }
        default:
            break;
    }
    double x = box.midX() - w / 2, y = box.midY() - h / 2;
    switch (mode) {
        case ContentMode::Top:
        case ContentMode::TopLeft:
        case ContentMode::TopRight:
            y = box.y();
            break;
        case ContentMode::Bottom:
        case ContentMode::BottomLeft:
        case ContentMode::BottomRight:
            y = box.maxY() - h;
            break;
        default:
            break;
    }
    switch (mode) {
        case ContentMode::Left:
        case ContentMode::TopLeft:
        case ContentMode::BottomLeft:
            x = box.x();
            break;
        case ContentMode::Right:
        case ContentMode::TopRight:
        case ContentMode::BottomRight:
            x = box.maxX() - w;
            break;
        default:
            break;
    }
    return {x, y, w, h};
}

// A template picture takes the tint in place of its colours, keeping its shape.
void drawPicture(cairo_t* cr, const Image& image, const Rect& rect, const Color* tint) {
    GraphicsContext gc(cr);
    std::vector<Plate> plates;
    const PlaceholderLook look = lookAt(cr, image, rect, image.isResizable(), &plates);
    if (!tint || image.renderingMode() != ImageRenderingMode::AlwaysTemplate) {
        gc.drawImage(image, rect, look);
        drawPlates(cr, rect, plates);
        return;
    }
    cairo_push_group(cr);
    gc.drawImage(image, rect, look);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_set_source_rgba(cr, tint->r, tint->g, tint->b, tint->a);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    drawPlates(cr, rect, plates);
}

// Where a tab's title goes and how it looks; none without a title.
std::optional<std::pair<Rect, TextStyle>> tabTitle(TabBarButton& b) {
    auto item = b.item();
    if (!item || item->title().empty()) return std::nullopt;
    const bool selected = b.isSelected();
    BarTextAttributes a =
        item->titleTextAttributes(selected ? ControlStateSelected : ControlStateNormal);
    TextStyle style;
    style.font = a.font ? *a.font : Font::system(10);
    style.color = a.color ? *a.color : (selected ? b.tintColor() : Color::gray());
    style.alignment = TextAlignment::Center;
    style.maxLines = 1;
    const Rect r = b.bounds();
    const Point off = item->titlePositionAdjustment();
    const double h = style.font.pointSize * 1.3;
    return std::make_pair(Rect{r.x() + off.x, r.maxY() - h - 2 + off.y, r.width(), h}, style);
}

void drawTabButton(cairo_t* cr, TabBarButton& b) {
    auto item = b.item();
    if (!item) return;
    Rect r = b.bounds();
    bool selected = b.isSelected();
    ImagePtr img = selected && item->selectedImage() ? item->selectedImage() : item->image();
    EdgeInsets in = item->imageInsets();
    if (img) {
        Size s = img->size();
        Rect box{r.midX() - s.width / 2 + in.left - in.right, 4 + in.top - in.bottom, s.width,
                 s.height};
        Color tint = b.tintColor();
        drawPicture(cr, *img, box, selected ? &tint : nullptr);
    }
    if (auto title = tabTitle(b)) {
        GraphicsContext gc(cr);
        gc.drawText(item->title(), title->first, title->second);
    }
    if (!item->badgeValue().empty()) {
        Rect badge{r.midX() + 6, 2, 18, 18};
        roundedPath(cr, badge, 9);
        fill(cr, Color::red());
        TextStyle style;
        style.font = Font::system(12);
        style.color = Color::white();
        style.alignment = TextAlignment::Center;
        style.maxLines = 1;
        GraphicsContext gc(cr);
        gc.drawText(item->badgeValue(), badge.offsetBy(0, 1), style);
    }
}

void drawSwitch(cairo_t* cr, Switch& s) {
    Rect r = s.bounds();
    Rect track{r.x(), r.y(), std::min(51.0, r.width()), std::min(31.0, r.height())};
    roundedPath(cr, track, track.height() / 2);
    Color on = s.onTintColor() ? *s.onTintColor() : Color::rgb255(76, 217, 100);
    if (s.isOn()) {
        fill(cr, on);
    } else {
        cairo_set_source_rgba(cr, 0.9, 0.9, 0.9, 1);
        cairo_set_line_width(cr, 1.5);
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
    }
    double d = track.height() - 4;
    double x = s.isOn() ? track.maxX() - d - 2 : track.x() + 2;
    cairo_new_path(cr);
    cairo_arc(cr, x + d / 2, track.y() + 2 + d / 2, d / 2, 0, 2 * M_PI);
    fill(cr, s.thumbTintColor() ? *s.thumbTintColor() : Color::white());
}

void drawSlider(cairo_t* cr, Slider& s) {
    Rect r = s.bounds();
    double span = s.maximumValue() - s.minimumValue();
    double t = span > 0 ? (s.value() - s.minimumValue()) / span : 0;
    double y = r.midY(), x0 = r.x() + 14, x1 = r.maxX() - 14;
    double x = x0 + (x1 - x0) * std::clamp(t, 0.0, 1.0);
    Color minTint = s.minimumTrackTintColor() ? *s.minimumTrackTintColor() : s.tintColor();
    Color maxTint = s.maximumTrackTintColor() ? *s.maximumTrackTintColor() : Color::lightGray();
    cairo_set_line_width(cr, 2);
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x, y);
    cairo_set_source_rgba(cr, minTint.r, minTint.g, minTint.b, minTint.a);
    cairo_stroke(cr);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x1, y);
    cairo_set_source_rgba(cr, maxTint.r, maxTint.g, maxTint.b, maxTint.a);
    cairo_stroke(cr);
    if (ImagePtr thumb = s.thumbImage(s.state())) {
        Size ts = thumb->size();
        drawPictureAt(cr, *thumb, {x - ts.width / 2, y - ts.height / 2, ts.width, ts.height},
                      false);
        return;
    }
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 13, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.75, 0.75, 0.75, 1);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

void drawSpinner(cairo_t* cr, ActivityIndicatorView& a) {
    // Turning, the brightest spoke leads clockwise.
    const int lead = a.leadingSpoke();
    Rect r = a.bounds();
    Color c = a.color()                                   ? *a.color()
              : a.style() == ActivityIndicatorStyle::Gray ? Color::gray()
                                                          : Color::white();
    double radius = std::min(r.width(), r.height()) / 2;
    cairo_set_line_width(cr, radius / 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        double angle = (i + lead) * M_PI / 6;
        cairo_new_path(cr);
        cairo_move_to(cr, r.midX() + std::cos(angle) * radius * 0.5,
                      r.midY() + std::sin(angle) * radius * 0.5);
        cairo_line_to(cr, r.midX() + std::cos(angle) * radius * 0.9,
                      r.midY() + std::sin(angle) * radius * 0.9);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * (0.25 + 0.75 * i / 11.0));
        cairo_stroke(cr);
    }
}

void drawHud(cairo_t* cr, ProgressHUD& hud) {
    Rect box = hud.boxFrame();
    if (box.isEmpty()) return;
    roundedPath(cr, box, 10);
    fill(cr, Color::rgba(0, 0, 0, 0.8));
}

void drawNavigationBar(cairo_t* cr, NavigationBar& bar) {
    Rect b = bar.bounds();
    if (ImagePtr bg = bar.backgroundImage()) {
        drawPictureAt(cr, *bg, b, true);
    } else if (!bar.backgroundColor()) {
        Color c = bar.barTintColor() ? *bar.barTintColor() : Color::white(0.97);
        cairo_new_path(cr);
        cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
        fill(cr, c);
    }
}

// Where the selection indicator goes under each selected item.
std::vector<Rect> indicatorBoxes(TabBar& bar) {
    std::vector<Rect> boxes;
    const ImagePtr& indicator = bar.selectionIndicatorImage();
    if (!indicator) return boxes;
    for (TabBarButton* button : bar.buttons()) {
        if (!button->isSelected() || button->isHidden()) continue;
        const Rect f = button->frame();
        const Size s = indicator->size();
        // A resizable indicator fills the item; another one keeps its size, centred.
        boxes.push_back(indicator->isResizable()
                            ? f
                            : Rect{f.midX() - s.width / 2, f.maxY() - s.height, s.width, s.height});
    }
    return boxes;
}

void drawTabBar(cairo_t* cr, TabBar& bar) {
    Rect b = bar.bounds();
    if (bar.backgroundImage()) {
        drawPictureAt(cr, *bar.backgroundImage(), b, true);
    } else if (bar.barTintColor()) {
        cairo_new_path(cr);
        cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
        fill(cr, *bar.barTintColor());
    }
    // The indicator lies over the bar's own background.
    if (tPass) ++tPass->current;
    for (const Rect& box : indicatorBoxes(bar)) {
        drawPictureAt(cr, *bar.selectionIndicatorImage(), box, true);
    }
    if (tPass) --tPass->current;
}

// The smallest rectangle holding both.
Rect united(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// Where an image view's picture goes.
Rect pictureBox(ImageView& iv, const Image& img) {
    return img.isResizable() ? iv.bounds() : placeImage(img.size(), iv.bounds(), iv.contentMode());
}

// Where a view's own content can land, when that is known: texts are kept inside their
// views, a picture inside its box. None for content that may reach past its view.
std::optional<Rect> contentBox(View& v) {
    if (dynamic_cast<Label*>(&v) || dynamic_cast<TextField*>(&v) || dynamic_cast<TextView*>(&v))
        return v.bounds();
    if (auto* iv = dynamic_cast<ImageView*>(&v)) {
        const ImagePtr& img = iv->currentImage();
        if (!img) return v.bounds();
        return united(pictureBox(*iv, *img), v.bounds());
    }
    return std::nullopt;
}

// Where an animating picture can land as it changes: the view and every picture it may
// show, each placed as it would be, so the box drawn again holds the picture going and the
// one coming, however far past the view they reach.
Rect animationBox(ImageView& iv) {
    Rect box = iv.bounds();
    auto add = [&](const ImagePtr& img) {
        if (img) box = united(box, pictureBox(iv, *img));
    };
    add(iv.image());
    add(iv.highlightedImage());
    for (const ImagePtr& img : iv.animationImages()) add(img);
    return box;
}

// Views that change by themselves: noted whether or not they are drawn this time.
void noteMoving(cairo_t* cr, View& v) {
    std::optional<double> next;
    Rect box = v.bounds();
    if (auto* iv = dynamic_cast<ImageView*>(&v)) {
        next = iv->nextFrameChange();
        if (next) box = animationBox(*iv);
    }
    if (auto* a = dynamic_cast<ActivityIndicatorView*>(&v)) next = a->nextFrameChange();
    if (auto* f = dynamic_cast<TextField*>(&v); f && (next = f->nextCaretChange())) {
        // A blink changes the caret alone.
        tPass->changesAt(next);
        tPass->moving.push_back(pixelBox(cr, fieldCaretRect(*f)));
        return;
    }
    if (auto* t = dynamic_cast<TextView*>(&v); t && (next = t->nextCaretChange())) {
        tPass->changesAt(next);
        tPass->moving.push_back(pixelBox(cr, textViewCaretRect(*t)));
        return;
    }
    if (!next) return;
    tPass->changesAt(next);
    tPass->moving.push_back(pixelBox(cr, box));
}

// The view's own content, between its background and its subviews.
void drawContent(cairo_t* cr, View& v) {
    // A text from outside may be taller or wider than its view: it stays inside.
    auto inside = [&](auto draw) {
        cairo_save(cr);
        clipTo(cr, v.bounds());
        draw();
        cairo_restore(cr);
    };
    if (auto* label = dynamic_cast<Label*>(&v)) {
        if (label->text().empty()) return;
        return inside([&] {
            GraphicsContext gc(cr);
            GraphicsContextScope scope(gc);
            label->drawTextInRect(
                label->textRectForBounds(label->bounds(), label->numberOfLines()));
        });
    }
    if (auto* iv = dynamic_cast<ImageView*>(&v)) {
        const ImagePtr& img = iv->currentImage();
        if (!img) return;
        Color tint = iv->tintColor();
        drawPicture(cr, *img, pictureBox(*iv, *img), &tint);
        return;
    }
    if (auto* tab = dynamic_cast<TabBarButton*>(&v)) return drawTabButton(cr, *tab);
    if (auto* button = dynamic_cast<Button*>(&v)) {
        if (ImagePtr bg = button->currentBackgroundImage()) {
            drawPictureAt(cr, *bg, button->bounds(), true);
        }
        return;
    }
    if (auto* field = dynamic_cast<TextField*>(&v)) {
        return inside([&] {
            drawTextField(cr, *field, [&](const Image& picture, const Rect& box) {
                drawPictureAt(cr, picture, box, true);
            });
        });
    }
    if (auto* tv = dynamic_cast<TextView*>(&v)) return inside([&] { drawTextView(cr, *tv); });
    if (auto* sw = dynamic_cast<Switch*>(&v)) return drawSwitch(cr, *sw);
    if (auto* sl = dynamic_cast<Slider*>(&v)) return drawSlider(cr, *sl);
    if (auto* sp = dynamic_cast<ActivityIndicatorView*>(&v)) return drawSpinner(cr, *sp);
    if (auto* hud = dynamic_cast<ProgressHUD*>(&v)) return drawHud(cr, *hud);
    if (auto* nav = dynamic_cast<NavigationBar*>(&v)) return drawNavigationBar(cr, *nav);
    if (auto* bar = dynamic_cast<TabBar*>(&v)) return drawTabBar(cr, *bar);
}

// Into the view's bounds coordinates: its centre, its transform, its bounds origin.
void enterView(cairo_t* cr, View& v) {
    const Rect b = v.bounds();
    cairo_translate(cr, v.center().x, v.center().y);
    const AffineTransform& t = v.transform();
    if (!t.isIdentity() && t.a * t.d - t.b * t.c != 0) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr, &m);
    }
    cairo_translate(cr, -b.width() / 2 - b.x(), -b.height() / 2 - b.y());
}

void markText(cairo_t* cr, DrawPass& pass, int order, const Rect& box, const Color& color) {
    if (box.width() <= 0 || box.height() <= 0 || color.a <= 0) return;
    const DeviceBox d = deviceBox(cr, box);
    pass.texts.push_back({d.x0, d.y0, d.x1, d.y1, color, order, std::nullopt});
}

// What a view paints opaquely over all below it: its whole box in one colour, a bar's
// selection indicator (a picture, over the bar's background), or an overlay's box.
void markGrounds(cairo_t* cr, DrawPass& pass, int order, View& v) {
    auto mark = [&](const Rect& r, int at, bool seeThrough = false) {
        const DeviceBox d = deviceBox(cr, r);
        pass.grounds.push_back(
            {d.x0, d.y0, d.x1, d.y1, Color::clear(), at, std::nullopt, seeThrough});
    };
    if (v.alpha() < 0.99) return;
    const auto& bg = v.backgroundColor();
    if (bg && bg->a >= 0.99) mark(v.bounds(), order);
    // An overlay's texts stand on its dark box, whatever lies under it.
    if (auto* hud = dynamic_cast<ProgressHUD*>(&v); hud && !hud->boxFrame().isEmpty())
        mark(hud->boxFrame(), order, true);
    if (auto* bar = dynamic_cast<TabBar*>(&v)) {
        for (const Rect& box : indicatorBoxes(*bar)) mark(box, order + 1);
    }
}

// The text `v` draws of its own, in its bounds coordinates.
void markOwnText(cairo_t* cr, DrawPass& pass, int order, View& v) {
    if (auto* label = dynamic_cast<Label*>(&v)) {
        if (label->text().empty()) return;
        const Rect b = label->bounds();
        const Color color = label->isHighlighted() && label->highlightedTextColor()
                                ? *label->highlightedTextColor()
                                : label->textColor();
        if (b.width() <= 0 || b.height() <= 0 || color.a <= 0) return;
        LabelText text{label->text(),
                       label->font(),
                       label->textRectForBounds(b, label->numberOfLines()),
                       b,
                       label->textAlignment(),
                       label->numberOfLines(),
                       {}};
        cairo_get_matrix(cr, &text.matrix);
        const DeviceBox d = deviceBox(text.matrix, b);
        pass.texts.push_back({d.x0, d.y0, d.x1, d.y1, color, order, std::move(text)});
    } else if (auto* tab = dynamic_cast<TabBarButton*>(&v)) {
        if (auto title = tabTitle(*tab)) {
            markText(cr, pass, order,
                     textBox(tab->item()->title(), title->second.font, title->first,
                             TextAlignment::Center, 1),
                     title->second.color);
        }
    } else if (auto* field = dynamic_cast<TextField*>(&v)) {
        if (field->text().empty() && field->placeholder().empty()) return;
        markText(cr, pass, order, field->bounds(), field->textColor());
    } else if (auto* tv = dynamic_cast<TextView*>(&v)) {
        if (!tv->text().empty()) markText(cr, pass, order, tv->bounds(), tv->textColor());
    }
}

// Walks the tree as drawTree does, numbering the views the same way.
void collectText(cairo_t* cr, View& v, DrawPass& pass) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    cairo_save(cr);
    enterView(cr, v);
    const int order = 2 * ++pass.order;
    markGrounds(cr, pass, order, v);
    markOwnText(cr, pass, order, v);
    auto subviews = v.subviews();
    for (auto& sub : subviews) collectText(cr, *sub, pass);
    cairo_restore(cr);
}

void drawTree(cairo_t* cr, View& v);

// Draws `roots` one over the other, each from the context's current transform, within
// `clip` (device pixels; everywhere when none); what was found of the views that change by
// themselves.
DrawPass drawRoots(cairo_t* cr, const std::vector<View*>& roots,
                   const std::vector<PixelBox>* clip = nullptr) {
    DrawPass pass;
    pass.clip = clip;
    for (View* root : roots) collectText(cr, *root, pass);
    pass.order = 0;
    DrawPass* outer = tPass;
    tPass = &pass;
    for (View* root : roots) drawTree(cr, *root);
    tPass = outer;
    return pass;
}

void drawTree(cairo_t* cr, View& v) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    Rect b = v.bounds();
    cairo_save(cr);
    enterView(cr, v);
    const int order = tPass ? ++tPass->order : 0;
    bool group = v.alpha() < 1;
    if (group) cairo_push_group(cr);

    const Layer& layer = v.layer();
    double radius = layer.cornerRadius;
    if (layer.shadowOpacity > 0 && v.backgroundColor() && v.backgroundColor()->a > 0) {
        roundedPath(cr, b.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height), radius);
        fill(cr, layer.shadowColor.withAlpha(layer.shadowColor.a * layer.shadowOpacity * 0.5));
    }
    if (v.backgroundColor() && v.backgroundColor()->a > 0) {
        roundedPath(cr, b, radius);
        fill(cr, *v.backgroundColor());
    }
    cairo_save(cr);
    if (layer.masksToBounds) {
        roundedPath(cr, b, radius);
        cairo_clip(cr);
    }
    if (tPass) tPass->current = 2 * order;
    if (tPass && v.changesOffMainLoop()) tPass->offLoop.push_back(pixelBox(cr, b));
    if (tPass) noteMoving(cr, v);
    // Drawn again within a clip, content wholly outside it is left out.
    const std::optional<Rect> content = contentBox(v);
    if (!tPass || !content || tPass->meetsClip(pixelBox(cr, *content))) drawContent(cr, v);
    {
        GraphicsContext gc(cr);
        GraphicsContextScope scope(gc);
        cairo_save(cr);
        v.drawRect(b);
        cairo_restore(cr);
    }
    auto subviews = v.subviews();
    for (auto& sub : subviews) drawTree(cr, *sub);
    cairo_restore(cr);
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        double w = layer.borderWidth;
        roundedPath(cr, b.insetBy({w / 2, w / 2, w / 2, w / 2}), std::max(0.0, radius - w / 2));
        cairo_set_line_width(cr, w);
        const Color& c = layer.borderColor;
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_stroke(cr);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, v.alpha());
    }
    cairo_restore(cr);
}

cairo_surface_t* screenSurface(int w, int h) {
    struct Cached {
        cairo_surface_t* surface = nullptr;
        ~Cached() {
            if (surface) cairo_surface_destroy(surface);
        }
    };
    thread_local Cached cached;
    if (cached.surface && (cairo_image_surface_get_width(cached.surface) != w ||
                           cairo_image_surface_get_height(cached.surface) != h)) {
        cairo_surface_destroy(cached.surface);
        cached.surface = nullptr;
    }
    if (!cached.surface) cached.surface = createSurface(w, h);
    return cached.surface;
}

// Draws `v` as a root: its frame's origin at the surface's origin.
ImagePtr renderRoot(View& v, int pixelWidth, int pixelHeight, double scale, bool black) {
    cairo_surface_t* surface = createSurface(pixelWidth, pixelHeight);
    cairo_t* cr = cairo_create(surface);
    if (black) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    Rect f = v.frame();
    cairo_translate(cr, -f.x(), -f.y());
    drawRoots(cr, {&v});
    cairo_destroy(cr);
    ImagePtr out = imageFromSurface(surface, scale);
    cairo_surface_destroy(surface);
    return out;
}

bool writePng(const ImagePtr& image, const std::filesystem::path& path, std::string* error) {
    if (!image) {
        if (error) *error = "nothing to draw";
        return false;
    }
    std::vector<uint8_t> png = image->encodePng();
    if (png.empty()) {
        if (error) *error = "could not encode the picture";
        return false;
    }
    // Through a temporary file of its own: another process may be writing the same picture.
    if (!writeFileAtomically(path, png)) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

// ---- the drawing of the platform's own views ---------------------------------------------

void Label::drawTextInRect(const Rect& rect) {
    GraphicsContext* gc = currentGraphicsContext();
    if (!gc || text().empty()) return;
    TextStyle style;
    style.font = font();
    style.color = isHighlighted() && highlightedTextColor() ? *highlightedTextColor() : textColor();
    if (!isEnabled()) style.color = style.color.withAlpha(style.color.a * 0.45);
    style.alignment = textAlignment();
    style.lineBreak = lineBreakMode();
    style.maxLines = numberOfLines();
    // Centre the lines the fonts really take inside the rectangle given.
    FontTextMeasurer fonts;
    double width = numberOfLines() == 1 ? 0 : rect.width();
    double h = fonts.measure(text(), font(), width, numberOfLines()).height;
    // As the platform draws a text taller than its label: the lines that fit, the last one
    // cut with the ellipsis, never a line cut through.
    if (numberOfLines() != 1 && lineBreakMode() != LineBreakMode::Clip && h > rect.height() + 0.5) {
        const int fit =
            std::max(1, int(std::floor((rect.height() + 0.5) / fonts.lineHeight(font()))));
        if (numberOfLines() == 0 || numberOfLines() > fit) {
            style.maxLines = fit;
            h = fonts.measure(text(), font(), width, fit).height;
        }
    }
    Rect box{rect.x(), rect.y() + (rect.height() - h) / 2, rect.width(), h};
    if (shadowColor() && !(shadowOffset() == Size{})) {
        gc->saveGState();
        gc->setShadow(shadowOffset(), 0, *shadowColor());
        gc->drawAttributedText(attributedText(), box, style);
        gc->restoreGState();
        return;
    }
    gc->drawAttributedText(attributedText(), box, style);
}

// ---- entry points ---------------------------------------------------------------------

namespace {

// Every visible window, lowest level first, on black, within the clip `cr` has (`clip`, when
// given).
DrawPass drawWindows(cairo_t* cr, double scale, const std::vector<PixelBox>* clip = nullptr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    std::vector<std::shared_ptr<View>> windows;
    for (Window* win : Application::shared().visibleWindows()) windows.push_back(win->sharedView());
    for (auto& win : windows) win->layoutIfNeeded();
    std::vector<View*> roots;
    for (auto& win : windows) roots.push_back(win.get());
    return drawRoots(cr, roots, clip);
}

}  // namespace

ImagePtr renderView(View& view, double scale) {
    OKAVO_ASSERT_MAIN_THREAD();
    if (scale <= 0) scale = Screen::scale();
    auto keep = view.sharedView();
    view.layoutIfNeeded();
    Rect f = view.frame();
    int w = std::max(1, int(std::ceil(f.width() * scale)));
    int h = std::max(1, int(std::ceil(f.height() * scale)));
    return renderRoot(view, w, h, scale, false);
}

ImagePtr renderScreen() {
    OKAVO_ASSERT_MAIN_THREAD();
    ScreenProfile p = Screen::profile();
    const double scale = p.size.width > 0 ? p.pixelMode.width / p.size.width : p.scale;
    // One screen-sized surface kept for the next picture: fresh 4 MB buffers cost more in
    // page faults than the drawing itself.
    cairo_surface_t* surface = screenSurface(std::max(1, int(std::lround(p.pixelMode.width))),
                                             std::max(1, int(std::lround(p.pixelMode.height))));
    cairo_t* cr = cairo_create(surface);
    drawWindows(cr, scale);
    cairo_destroy(cr);
    return imageFromSurface(surface, scale);
}

namespace {

// Pictures changed off the main loop so far, in the whole process.
std::atomic<uint64_t> gOffLoopPictures{0};

}  // namespace

void pictureChangedOffMainLoop() {
    gOffLoopPictures.fetch_add(1);
    mainQueue().wake();
}

bool ScreenCanvas::offLoopChanged() const {
    return !offLoop_.empty() && gOffLoopPictures.load() != offLoopSeen_;
}

ScreenCanvas::ScreenCanvas(double scale) : scale_(scale > 0 ? scale : 1) {
    const Size points = Screen::profile().size;
    width_ = std::max(1, int(std::lround(points.width * scale_)));
    height_ = std::max(1, int(std::lround(points.height * scale_)));
    surface_ = createSurface(width_, height_);
    // Black until the first drawing.
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

ScreenCanvas::~ScreenCanvas() {
    cairo_surface_destroy(surface_);
}

const uint8_t* ScreenCanvas::pixels() const {
    return cairo_image_surface_get_data(surface_);
}

int ScreenCanvas::stride() const {
    return cairo_image_surface_get_stride(surface_);
}

void ScreenCanvas::draw() {
    drawClipped(nullptr);
}

void ScreenCanvas::drawWithin(const std::vector<PixelBox>& boxes) {
    drawClipped(&boxes);
}

void ScreenCanvas::drawClipped(const std::vector<PixelBox>* boxes) {
    OKAVO_ASSERT_MAIN_THREAD();
    // Read before drawing: a picture that comes while this drawing runs is news afterwards.
    const uint64_t offLoopPictures = gOffLoopPictures.load();
    const bool coversOffLoop =
        !boxes || std::all_of(offLoop_.begin(), offLoop_.end(), [&](const PixelBox& b) {
            return std::find(boxes->begin(), boxes->end(), b) != boxes->end();
        });
    cairo_t* cr = cairo_create(surface_);
    if (boxes) {
        // Whole pixels only, so the clip cuts no edge in half and the drawing inside it
        // comes out as the whole screen's would.
        cairo_new_path(cr);
        for (const PixelBox& b : *boxes) cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        cairo_clip(cr);
    }
    DrawPass pass = drawWindows(cr, scale_, boxes);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    changesAt_ = pass.nextChange;
    moving_ = std::move(pass.moving);
    offLoop_ = std::move(pass.offLoop);
    if (coversOffLoop) offLoopSeen_ = offLoopPictures;
}

bool writeViewPicture(View& view, const std::filesystem::path& path, std::string* error) {
    return writePng(renderView(view), path, error);
}

bool writeScreenPicture(const std::filesystem::path& path, std::string* error) {
    return writePng(renderScreen(), path, error);
}

std::filesystem::path screenPictureFolder() {
    if (const char* dir = std::getenv("OKAVO_SCREEN_PICTURES"); dir && *dir) return dir;
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return tmp / "okavo-screens";
}

std::filesystem::path saveScreenPicture(const std::string& name) {
    if (Application::shared().visibleWindows().empty()) return {};
    std::string safe;
    for (char c : name) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        safe += keep ? c : '_';
    }
    if (safe.empty() || safe == "." || safe == "..") safe = "screen";
    auto path = screenPictureFolder() / (safe + ".png");
    return writeScreenPicture(path) ? path : std::filesystem::path();
}

}  // namespace platform
