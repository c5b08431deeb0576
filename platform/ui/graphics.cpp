#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/foundation/runloop.h"
#include "platform/ui/picture_cache.h"
#include "platform/ui/screen.h"

namespace platform {

namespace {

thread_local GraphicsContext* currentContext = nullptr;

// Fontconfig and Pango objects are not shared between threads: each thread keeps its own
// context for measuring.
// Text is measured at one unit per point and drawn at the screen's scale: with metrics
// hinted or glyph positions rounded, the drawn line comes out wider than the measured box
// and gets cut. Unhinted metrics scale exactly, so both agree.
void useScaleFreeMetrics(PangoContext* context) {
    // Made once: every text drawn sets them on its layout's context, which copies them.
    static const cairo_font_options_t* const options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    pango_cairo_context_set_font_options(context, options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

struct MeasureContext {
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    MeasureContext() {
        context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        useScaleFreeMetrics(context);
        layout = pango_layout_new(context);
    }
    ~MeasureContext() {
        g_object_unref(layout);
        g_object_unref(context);
    }
};

MeasureContext& measureContext() {
    thread_local MeasureContext m;
    return m;
}

PangoFontDescription* describeFont(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    std::string family =
        font.family == "system" || font.family.empty() ? fonts::systemFamily() : font.family;
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Absolute size: one point of the font is one unit of user space.
    pango_font_description_set_absolute_size(d, std::max(1.0, font.pointSize) * PANGO_SCALE);
    return d;
}

// The phone's own metrics of the families the app names, in ems of the font's size: how far
// its lines stand apart and where a line's baseline lies below its top. Our faces set
// lines further apart (the CJK face's tall ascent and descent), so a text the phone's label
// holds would lose lines in ours: lines follow the phone's pitch instead. Other families
// keep their own.
struct PhoneMetrics {
    double line;
    double baseline;
};

std::optional<PhoneMetrics> phoneMetrics(const Font& font) {
    if (font.family == "system" || font.family.empty()) return PhoneMetrics{1.1934, 0.952};
    if (font.family == "Arial") return PhoneMetrics{1.1499, 0.9217};
    return std::nullopt;
}

// A line-height attribute for `font` (applies to the whole text until its range is set);
// null for a family of its own metrics.
PangoAttribute* phoneLineHeight(const Font& font) {
    const auto phone = phoneMetrics(font);
    if (!phone) return nullptr;
    const double size = std::max(1.0, font.pointSize);
    return pango_attr_line_height_new_absolute(int(std::lround(phone->line * size * PANGO_SCALE)));
}

void setFont(PangoLayout* layout, const Font& font) {
    PangoFontDescription* d = describeFont(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
}

guint16 channel16(double v) {
    return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

PangoAttrList* attributesFor(const AttributedString& text) {
    if (text.runs().empty()) return nullptr;
    PangoAttrList* list = pango_attr_list_new();
    const std::string& s = text.string();
    for (const auto& run : text.runs()) {
        guint start = guint(text::byteOffset(s, run.range.location));
        guint end = guint(text::byteOffset(s, run.range.end()));
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(list, a);
        };
        const TextAttributes& at = run.attributes;
        if (at.color) {
            add(pango_attr_foreground_new(channel16(at.color->r), channel16(at.color->g),
                                          channel16(at.color->b)));
        }
        if (at.background) {
            add(pango_attr_background_new(channel16(at.background->r), channel16(at.background->g),
                                          channel16(at.background->b)));
        }
        if (at.font) {
            PangoFontDescription* d = describeFont(*at.font);
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
            if (PangoAttribute* line = phoneLineHeight(*at.font)) add(line);
        }
        if (at.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    return list;
}

// Where a line or paragraph break (Pango's mandatory breaks) starts in `s` at or after
// `from`, and how many bytes it takes; npos when there is none.
std::pair<size_t, size_t> nextBreak(std::string_view s, size_t from) {
    // The layout's text is valid UTF-8.
    for (size_t i = from; i < s.size();) {
        const char* at = s.data() + i;
        const gunichar c = g_utf8_get_char(at);
        const size_t length = size_t(g_utf8_next_char(at) - at);
        if (text::isLineBreak(c)) {
            return {i, c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : length};
        }
        i += length;
    }
    return {std::string_view::npos, 0};
}

// The layout's text from byte `from` on as one line: each break a space, the attributes
// moved with the text.
void flattenFrom(PangoLayout* layout, size_t from) {
    const std::string_view text = pango_layout_get_text(layout);
    if (nextBreak(text, from).first == std::string_view::npos) return;
    std::string flat;
    flat.reserve(text.size());
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    attrs = attrs ? pango_attr_list_copy(attrs) : nullptr;
    size_t done = 0;
    for (auto [at, length] = nextBreak(text, from); at != std::string_view::npos;
         std::tie(at, length) = nextBreak(text, done)) {
        flat.append(text.substr(done, at - done));
        if (attrs && length != 1) pango_attr_list_update(attrs, int(flat.size()), int(length), 1);
        flat.push_back(' ');
        done = at + length;
    }
    flat.append(text.substr(done));
    pango_layout_set_text(layout, flat.data(), int(flat.size()));
    pango_layout_set_attributes(layout, attrs);
    if (attrs) pango_attr_list_unref(attrs);
}

// Lays out `text` (styled by `attrs`, may be null) in `layout` for a box `width` wide
// (<= 0: unbounded) with the style's line rules. Text from outside may hold any number of
// breaks: a one-line text draws them as spaces, and at most `maxLines` lines are laid out
// in all, the last cut with the style's ellipsis.
void configureLayout(PangoLayout* layout, std::string_view text, const Font& font, double width,
                     int maxLines, LineBreakMode mode, TextAlignment alignment,
                     PangoAttrList* attrs = nullptr) {
    // Text from outside (a server, a file) may not be UTF-8: broken bytes become U+FFFD.
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
        attrs = nullptr;  // its ranges no longer fall on its characters
    } else {
        pango_layout_set_text(layout, text.data(), int(text.size()));
    }
    setFont(layout, font);
    // A word broken across lines gets no hyphen the text does not have (Pango adds one by
    // default).
    PangoAttrList* own = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    pango_attr_list_insert(own, pango_attr_insert_hyphens_new(FALSE));
    // Before the styled runs: a run of its own font keeps its own pitch.
    if (PangoAttribute* line = phoneLineHeight(font)) pango_attr_list_insert_before(own, line);
    pango_layout_set_attributes(layout, own);
    pango_attr_list_unref(own);
    if (maxLines == 1) flattenFrom(layout, 0);
    pango_layout_set_width(layout, width > 0 ? int(width * PANGO_SCALE) : -1);
    // Lines per paragraph: a limit for the whole text follows below.
    pango_layout_set_height(layout, maxLines > 0 ? -maxLines : -1);
    pango_layout_set_wrap(layout,
                          mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_NONE;
    if (width > 0 && maxLines != 0) {
        switch (mode) {
            case LineBreakMode::TruncateHead:
                ellipsis = PANGO_ELLIPSIZE_START;
                break;
            case LineBreakMode::TruncateMiddle:
                ellipsis = PANGO_ELLIPSIZE_MIDDLE;
                break;
            case LineBreakMode::TruncateTail:
            case LineBreakMode::WordWrap:
            case LineBreakMode::CharWrap:
                ellipsis = PANGO_ELLIPSIZE_END;
                break;
            case LineBreakMode::Clip:
                break;
        }
    }
    pango_layout_set_ellipsize(layout, ellipsis);
    if (maxLines == 1 && width > 0 && ellipsis == PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_width(layout, -1);  // clipped, not wrapped
    }
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (alignment == TextAlignment::Center) align = PANGO_ALIGN_CENTER;
    if (alignment == TextAlignment::Right) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, align);
    pango_layout_set_justify(layout, alignment == TextAlignment::Justified);
    if (maxLines > 1 && ellipsis != PANGO_ELLIPSIZE_NONE &&
        pango_layout_get_line_count(layout) > maxLines) {
        // Several paragraphs: the last line shown takes the rest of the text as one line,
        // and a height that ends the text there cuts it with the ellipsis.
        PangoLayoutIter* lines = pango_layout_get_iter(layout);
        for (int i = 1; i < maxLines; ++i) pango_layout_iter_next_line(lines);
        const int last = pango_layout_iter_get_line_readonly(lines)->start_index;
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(lines, &top, &bottom);
        pango_layout_iter_free(lines);
        flattenFrom(layout, size_t(last));
        // Half a line to spare: Pango ends the text where two more lines no longer fit.
        pango_layout_set_height(layout, bottom + (bottom - top) / 2);
    }
}

Size layoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {std::ceil(double(logical.width) / PANGO_SCALE),
            std::ceil(double(logical.height) / PANGO_SCALE)};
}

// The last `capacity` values asked for, by key; the one used longest ago makes room.
template <typename Key, typename Value, typename Hash>
class RecentlyUsed {
  public:
    explicit RecentlyUsed(size_t capacity) : capacity_(capacity) {}
    Value* find(const Key& key) {
        auto at = index_.find(key);
        if (at == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, at->second);
        return &at->second->second;
    }
    Value& add(const Key& key, Value value) {
        if (entries_.size() >= capacity_) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
        entries_.emplace_front(key, std::move(value));
        index_[key] = entries_.begin();
        return entries_.front().second;
    }

  private:
    size_t capacity_;
    std::list<std::pair<Key, Value>> entries_;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> index_;
};

size_t combine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

size_t hashFont(const Font& font) {
    return combine(
        combine(std::hash<std::string>()(font.family), std::hash<double>()(font.pointSize)),
        font.bold);
}

// A text measured: the same text, font and bounds measure the same every time.
struct MeasureKey {
    std::string text;
    Font font;
    double maxWidth;
    int maxLines;
    // What is asked: a text's size, the font's line height, or how far its text is raised.
    enum class Kind { Size, LineHeight, Raise } kind = Kind::Size;
    bool operator==(const MeasureKey&) const = default;
};

struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const {
        return combine(combine(combine(std::hash<std::string>()(k.text), hashFont(k.font)),
                               std::hash<double>()(k.maxWidth)),
                       size_t(k.maxLines));
    }
};

// A text laid out to be drawn: by its text and styled runs, font, width, line rules and the
// drawing's scale and turn (where it is drawn does not change the layout).
struct LayoutKey {
    AttributedString text;
    Font font;
    double width;
    int maxLines;
    LineBreakMode lineBreak;
    TextAlignment alignment;
    double xx, yx, xy, yy;
    bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const {
        size_t h = combine(std::hash<std::string>()(k.text.string()), k.text.runs().size());
        h = combine(h, hashFont(k.font));
        h = combine(h, std::hash<double>()(k.width));
        h = combine(h, size_t(k.maxLines) * 64 + size_t(k.lineBreak) * 8 + size_t(k.alignment));
        for (double m : {k.xx, k.yx, k.xy, k.yy}) h = combine(h, std::hash<double>()(m));
        return h;
    }
};

struct LaidOutText {
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout{nullptr, g_object_unref};
    Size size;
    double raise = 0;  // drawn this far above the layout's own place
};

// Laying out text (shaping it with HarfBuzz, breaking its lines) costs more than drawing
// it: a box of the screen drawn again, where only a spinner turned, draws the texts around
// it as they were, so each thread keeps the layouts and measures it made last.
constexpr size_t kLayoutsKept = 256;
constexpr size_t kMeasuresKept = 1024;

thread_local size_t tLayoutsMade = 0;

RecentlyUsed<LayoutKey, LaidOutText, LayoutKeyHash>& layoutsKept() {
    thread_local RecentlyUsed<LayoutKey, LaidOutText, LayoutKeyHash> kept(kLayoutsKept);
    return kept;
}

RecentlyUsed<MeasureKey, Size, MeasureKeyHash>& measuresKept() {
    thread_local RecentlyUsed<MeasureKey, Size, MeasureKeyHash> kept(kMeasuresKept);
    return kept;
}

// How far text in `font` is drawn above where Pango lays it, so that its baseline stands
// in its line where the phone's does: Pango takes the leading off above and below alike,
// which would leave the CJK face's letters low in their line and its descenders under it.
double baselineRaise(const Font& font) {
    const auto phone = phoneMetrics(font);
    if (!phone) return 0;
    MeasureKey key{"", font, 0, 0, MeasureKey::Kind::Raise};
    if (const Size* kept = measuresKept().find(key)) return kept->height;
    PangoLayout* layout = measureContext().layout;
    configureLayout(layout, "Ag摄", font, 0, 1, LineBreakMode::Clip, TextAlignment::Left);
    const double baseline = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    const double raise = baseline - phone->baseline * std::max(1.0, font.pointSize);
    return measuresKept().add(key, Size{0, raise}).height;
}

// `text` laid out for drawing with `cr` in a box `width` wide (<= 0: unbounded).
const LaidOutText& laidOut(cairo_t* cr, const AttributedString& text, double width,
                           const TextStyle& style) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    LayoutKey key{text, style.font, width, style.maxLines, style.lineBreak, style.alignment, m.xx,
                  m.yx, m.xy,       m.yy};
    if (const LaidOutText* kept = layoutsKept().find(key)) return *kept;
    ++tLayoutsMade;
    LaidOutText made;
    made.layout.reset(pango_cairo_create_layout(cr));
    PangoLayout* layout = made.layout.get();
    useScaleFreeMetrics(pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    // Styled runs change where lines break: laid out with the text.
    PangoAttrList* attrs = attributesFor(text);
    configureLayout(layout, text.string(), style.font, width, style.maxLines, style.lineBreak,
                    style.alignment, attrs);
    if (attrs) pango_attr_list_unref(attrs);
    made.size = layoutSize(layout);
    made.raise = baselineRaise(style.font);
    return layoutsKept().add(key, std::move(made));
}

struct ImageContext {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::unique_ptr<GraphicsContext> gc;
    double scale = 1;
    GraphicsContext* previous = nullptr;
};

std::vector<ImageContext>& imageContexts() {
    thread_local std::vector<ImageContext> stack;
    return stack;
}

}  // namespace

// ---- fonts ----------------------------------------------------------------------------

namespace fonts {

std::string systemFamily() {
    return "Noto Sans CJK SC";
}

size_t layoutsMade() {
    return tLayoutsMade;
}

int missingGlyphCount(std::string_view text, const Font& font) {
    PangoLayout* layout = measureContext().layout;
    configureLayout(layout, text, font, 0, 0, LineBreakMode::WordWrap, TextAlignment::Left);
    return pango_layout_get_unknown_glyphs_count(layout);
}

}  // namespace fonts

// ---- GraphicsContext ------------------------------------------------------------------

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr), states_(1) {
    cairo_set_line_width(cr_, 1);
}

GraphicsContext::~GraphicsContext() {
    if (currentContext == this) currentContext = nullptr;
}

void GraphicsContext::saveGState() {
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void GraphicsContext::restoreGState() {
    if (states_.size() <= 1) return;  // unbalanced restore: ignored, as the platform does
    cairo_restore(cr_);
    states_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}

void GraphicsContext::scale(double sx, double sy) {
    if (sx == 0 || sy == 0) return;  // a singular matrix would put cairo in an error state
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::rotate(double radians) {
    cairo_rotate(cr_, radians);
}

void GraphicsContext::concat(const AffineTransform& t) {
    if (t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void GraphicsContext::setLineWidth(double w) {
    cairo_set_line_width(cr_, std::max(0.0, w));
}

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::setShadow(Size offset, double blur, const Color& color) {
    state().shadowOffset = offset;
    state().shadowBlur = blur;
    state().shadowColor = color;
}

void GraphicsContext::setSource(const Color& c) {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * state().alpha);
}

void GraphicsContext::beginPath() {
    cairo_new_path(cr_);
}

void GraphicsContext::moveTo(double x, double y) {
    cairo_move_to(cr_, x, y);
}

void GraphicsContext::addLineTo(double x, double y) {
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, x, y);
        return;
    }
    cairo_line_to(cr_, x, y);
}

void GraphicsContext::addArc(double cx, double cy, double radius, double startAngle,
                             double endAngle, bool clockwise) {
    if (!(radius > 0) || !std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
    // y grows downwards, so growing angles turn clockwise on screen.
    if (clockwise) {
        cairo_arc(cr_, cx, cy, radius, startAngle, endAngle);
    } else {
        cairo_arc_negative(cr_, cx, cy, radius, startAngle, endAngle);
    }
}

void GraphicsContext::addRect(const Rect& r) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

void GraphicsContext::addEllipseInRect(const Rect& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::addRoundedRect(const Rect& r, double radius) {
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) return addRect(r);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void GraphicsContext::closePath() {
    if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

bool GraphicsContext::isPathEmpty() const {
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return !cairo_has_current_point(cr_) && x1 == x2 && y1 == y2;
}

void GraphicsContext::strokePath() {
    setSource(state().stroke);
    cairo_stroke(cr_);
}

void GraphicsContext::fillPath() {
    setSource(state().fill);
    cairo_fill(cr_);
}

void GraphicsContext::drawPath(PathDrawingMode mode) {
    switch (mode) {
        case PathDrawingMode::Fill:
            return fillPath();
        case PathDrawingMode::EvenOddFill:
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
            fillPath();
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
            return;
        case PathDrawingMode::Stroke:
            return strokePath();
        case PathDrawingMode::FillStroke:
            setSource(state().fill);
            cairo_fill_preserve(cr_);
            return strokePath();
    }
}

void GraphicsContext::clip() {
    cairo_clip(cr_);
}

void GraphicsContext::fillRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

void GraphicsContext::clearRect(const Rect& r) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr_);
    addRect(r);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillEllipseInRect(const Rect& r) {
    cairo_new_path(cr_);
    addEllipseInRect(r);
    fillPath();
}

void GraphicsContext::strokeEllipseInRect(const Rect& r) {
    cairo_new_path(cr_);
    addEllipseInRect(r);
    strokePath();
}

void GraphicsContext::clipToRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    cairo_clip(cr_);
}

void GraphicsContext::strokeLineSegments(const std::vector<Point>& pairs) {
    cairo_new_path(cr_);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        cairo_move_to(cr_, pairs[i].x, pairs[i].y);
        cairo_line_to(cr_, pairs[i + 1].x, pairs[i + 1].y);
    }
    strokePath();
}

namespace {

// A slice of a picture larger than this (16 MB) is resampled on every draw, not kept.
constexpr double kMaxResampledPixels = 2048 * 2048;

// A reference to a surface, given back when it goes.
struct SurfaceRef {
    cairo_surface_t* surface;
    explicit SurfaceRef(cairo_surface_t* s) : surface(s) {}
    ~SurfaceRef() {
        if (surface) cairo_surface_destroy(surface);
    }
    SurfaceRef(const SurfaceRef&) = delete;
    SurfaceRef& operator=(const SurfaceRef&) = delete;
};

// The slice `part` (sx, sy, sw, sh of a picture's surface) as the current transform of
// `cr` samples it, on whole device pixels from the floor of its origin, kept in the
// picture cache under `form` (the picture's form the slice is cut from): resampling a
// large picture down costs far more than laying the result on the screen. Null where it
// is not kept (turned or skewed, unscaled, or too large); otherwise the caller's own
// reference.
cairo_surface_t* resampledSlice(const Image& image, PictureCache::Key form, cairo_t* cr,
                                cairo_surface_t* part, double sx, double sy, double sw, double sh) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || (m.xx == 1 && m.yy == 1)) return nullptr;
    if (!(m.xx > 0 && m.yy > 0)) return nullptr;
    const double ox = std::floor(m.x0), oy = std::floor(m.y0);
    const double w = std::ceil(m.x0 + m.xx * sw) - ox, h = std::ceil(m.y0 + m.yy * sh) - oy;
    if (!(w >= 1 && h >= 1) || w * h > kMaxResampledPixels) return nullptr;
    // Everything the sampling depends on: the slice, the scale and where in a pixel the
    // slice starts.
    PictureCache::Key key = form;
    key.slice = PictureCache::Slice{.x = sx,
                                    .y = sy,
                                    .width = sw,
                                    .height = sh,
                                    .scaleX = m.xx,
                                    .scaleY = m.yy,
                                    .offsetX = m.x0 - ox,
                                    .offsetY = m.y0 - oy};
    return PictureCache::shared().surface(image, key, [&]() -> cairo_surface_t* {
        cairo_surface_t* out = pictureSurface(int(w), int(h));
        if (!out) return nullptr;
        cairo_t* rc = cairo_create(out);
        cairo_matrix_t shifted = m;
        shifted.x0 -= ox;
        shifted.y0 -= oy;
        cairo_set_matrix(rc, &shifted);
        cairo_set_operator(rc, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(rc, part, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(rc), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(rc), CAIRO_EXTEND_PAD);
        cairo_paint(rc);
        cairo_destroy(rc);
        cairo_surface_flush(out);
        return out;
    });
}

}  // namespace

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    drawImage(image, rect, PlaceholderLook{});
}

void GraphicsContext::drawImage(const Image& shown, const Rect& rect, const PlaceholderLook& look) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    std::optional<Color> fill;
    if (shown.isPlaceholder() && !look.textOver.empty()) {
        fill = readableFillUnder(look.textOver, *shown.placeholderFill());
        if (*fill == *shown.placeholderFill()) fill.reset();
    }
    auto convert = [&]() -> cairo_surface_t* {
        return fill ? surfaceFromImage(*shown.withPlaceholderFill(*fill)) : surfaceFromImage(shown);
    };
    // The screen's drawing keeps the converted surface in the picture cache. Only the main
    // loop shares one: cairo and pixman do not promise that two threads may read one
    // source at once. Our own reference keeps it alive while it is drawn.
    const bool kept = isMainThread();
    const PictureCache::Key form = PictureCache::keyOf(shown, fill);
    const SurfaceRef drawn(kept ? PictureCache::shared().surface(shown, form, convert) : convert());
    if (!drawn.surface) return;
    cairo_surface_t* src = drawn.surface;
    // A recoloured placeholder differs in its pixels only.
    const Image& image = shown;
    double pw = image.pixelWidth(), ph = image.pixelHeight(), s = image.scale();
    // One slice of the bitmap (pixels) into one box of the rect (points).
    auto slice = [&](double sx, double sy, double sw, double sh, const Rect& dst) {
        if (sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0) return;
        cairo_save(cr_);
        cairo_rectangle(cr_, dst.x(), dst.y(), dst.width(), dst.height());
        cairo_clip(cr_);
        cairo_translate(cr_, dst.x(), dst.y());
        cairo_scale(cr_, dst.width() / sw, dst.height() / sh);
        // A surface of the slice alone, so filtering never pulls in its neighbours; the
        // whole picture is its own (scaling a part of a surface copies that part first).
        const bool whole = sx == 0 && sy == 0 && sw == pw && sh == ph;
        cairo_surface_t* part = whole ? cairo_surface_reference(src)
                                      : cairo_surface_create_for_rectangle(src, sx, sy, sw, sh);
        const SurfaceRef resampled(kept ? resampledSlice(shown, form, cr_, part, sx, sy, sw, sh)
                                        : nullptr);
        if (resampled.surface) {
            // Resampled before, at this size and position within a pixel: laid on the
            // pixels as it is, through the same clip and alpha.
            double x = 0, y = 0;
            cairo_user_to_device(cr_, &x, &y);
            cairo_identity_matrix(cr_);
            cairo_set_source_surface(cr_, resampled.surface, std::floor(x), std::floor(y));
        } else {
            cairo_set_source_surface(cr_, part, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        }
        cairo_paint_with_alpha(cr_, state().alpha);
        cairo_restore(cr_);
        cairo_surface_destroy(part);
    };
    if (!image.isResizable()) {
        slice(0, 0, pw, ph, rect);
    } else {
        EdgeInsets c = image.capInsets();
        // Caps in pixels, kept inside the bitmap; in the rect they keep their point size
        // unless the rect is smaller than both caps together.
        double l = std::clamp(c.left * s, 0.0, pw), r = std::clamp(c.right * s, 0.0, pw - l);
        double t = std::clamp(c.top * s, 0.0, ph), b = std::clamp(c.bottom * s, 0.0, ph - t);
        double fx = std::min(1.0, rect.width() / std::max(1e-9, (l + r) / s));
        double fy = std::min(1.0, rect.height() / std::max(1e-9, (t + b) / s));
        double dl = l / s * fx, dr = r / s * fx, dt = t / s * fy, db = b / s * fy;
        double xs[4] = {0, l, pw - r, pw}, ys[4] = {0, t, ph - b, ph};
        double dx[4] = {rect.x(), rect.x() + dl, rect.maxX() - dr, rect.maxX()};
        double dy[4] = {rect.y(), rect.y() + dt, rect.maxY() - db, rect.maxY()};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                slice(xs[j], ys[i], xs[j + 1] - xs[j], ys[i + 1] - ys[i],
                      Rect(dx[j], dy[i], dx[j + 1] - dx[j], dy[i + 1] - dy[i]));
            }
        }
    }
    // A placeholder for a bundle picture we lack says which picture stands there, unless
    // it is the ground of something else: a stretched background or text over it.
    if (!image.name().empty() && look.name && look.textOver.empty() && !image.isResizable())
        drawPictureName(image.name(), rect);
}

void GraphicsContext::drawPictureName(const std::string& name, const Rect& rect) {
    const double size = std::min(9.0, rect.height() * 0.6);
    if (size < 4 || rect.width() < 12) return;
    TextStyle style;
    style.font = Font::system(size);
    style.color = Color::rgb255(96, 96, 96);
    style.alignment = TextAlignment::Center;
    style.lineBreak = LineBreakMode::TruncateMiddle;  // keeps the width, so it centres
    style.maxLines = 1;
    const double line = size * 1.3;
    // Whole or not at all: a cut name reads as some other text.
    if (line > rect.height() ||
        layoutText(AttributedString(name), Rect(0, 0, 0, line), style, false).width >
            rect.width() - 2)
        return;
    saveGState();
    clipToRect(rect);
    drawText(name, Rect(rect.x() + 1, rect.midY() - line / 2, rect.width() - 2, line), style);
    restoreGState();
}

Size GraphicsContext::layoutText(const AttributedString& text, const Rect& rect,
                                 const TextStyle& style, bool draw) {
    if (text.string().empty()) return {};
    const LaidOutText& laid = laidOut(cr_, text, rect.width(), style);
    PangoLayout* layout = laid.layout.get();
    const Size used = laid.size;
    if (draw && state().textMode != TextDrawingMode::Invisible) {
        const State& st = state();
        bool shadow = st.shadowColor.a > 0 && !(st.shadowOffset == Size{});
        auto paint = [&](double dx, double dy, const Color& fill, bool shadowPass) {
            cairo_move_to(cr_, rect.x() + dx, rect.y() + dy - laid.raise);
            if (st.textMode == TextDrawingMode::Fill) {
                setSource(fill);
                pango_cairo_show_layout(cr_, layout);
                return;
            }
            pango_cairo_layout_path(cr_, layout);
            if (st.textMode == TextDrawingMode::FillStroke) {
                setSource(fill);
                cairo_fill_preserve(cr_);
            }
            setSource(shadowPass ? fill : st.stroke);
            cairo_stroke(cr_);
        };
        if (shadow) paint(st.shadowOffset.width, st.shadowOffset.height, st.shadowColor, true);
        paint(0, 0, style.color, false);
        cairo_new_path(cr_);
    }
    return used;
}

Size GraphicsContext::drawText(std::string_view text, const Rect& rect, const TextStyle& style) {
    return layoutText(AttributedString(std::string(text)), rect, style, true);
}

Size GraphicsContext::drawAttributedText(const AttributedString& text, const Rect& rect,
                                         const TextStyle& style) {
    return layoutText(text, rect, style, true);
}

Size GraphicsContext::drawTextAtPoint(std::string_view text, Point origin, const Font& font,
                                      const Color& color) {
    TextStyle style;
    style.font = font;
    style.color = color;
    style.maxLines = 1;
    style.lineBreak = LineBreakMode::Clip;
    return layoutText(AttributedString(std::string(text)), Rect(origin, Size{0, 0}), style, true);
}

// ---- current context ------------------------------------------------------------------

GraphicsContext* currentGraphicsContext() {
    return currentContext;
}

GraphicsContextScope::GraphicsContextScope(GraphicsContext& context) : previous_(currentContext) {
    currentContext = &context;
}

GraphicsContextScope::~GraphicsContextScope() {
    currentContext = previous_;
}

// ---- bitmaps --------------------------------------------------------------------------

cairo_surface_t* createSurface(int width, int height) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
}

ImagePtr imageFromSurface(cairo_surface_t* surface, double scale) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide) return nullptr;
    // Screen pictures come one after another at one size, and each is dropped soon after the
    // next: the buffer of a dropped one is used again.
    auto pixels = PictureCache::shared().pixelBuffer(size_t(w) * size_t(h) * 4);
    std::vector<uint8_t>& rgba = *pixels;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* out = rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 0 && a != 255) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            out[x * 4] = uint8_t(r);
            out[x * 4 + 1] = uint8_t(g);
            out[x * 4 + 2] = uint8_t(b);
            out[x * 4 + 3] = uint8_t(a);
        }
    }
    return std::make_shared<Image>(w, h, scale, std::move(pixels));
}

cairo_surface_t* pictureSurface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
    // What drawing makes of a live picture is made again for every picture: the cache gives
    // a large one the buffer of the one before, let go meanwhile, instead of a fresh mapping.
    static cairo_user_data_key_t kPixels;
    using Pixels = std::shared_ptr<std::vector<uint8_t>>;
    auto* pixels = new Pixels(PictureCache::shared().pixelBuffer(size_t(stride) * size_t(height)));
    cairo_surface_t* s = cairo_image_surface_create_for_data((*pixels)->data(), CAIRO_FORMAT_ARGB32,
                                                             width, height, stride);
    if (cairo_surface_set_user_data(s, &kPixels, pixels, [](void* p) {
            delete static_cast<Pixels*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
        delete pixels;
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

cairo_surface_t* surfaceFromImage(const Image& image) {
    int w = image.pixelWidth(), h = image.pixelHeight();
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* s = pictureSurface(w, h);
    if (!s) return nullptr;
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const uint8_t* in = image.rgba().data();
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        const uint8_t* px = in + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t r = px[x * 4], g = px[x * 4 + 1], b = px[x * 4 + 2], a = px[x * 4 + 3];
            if (a != 255) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void beginImageContext(Size size, bool opaque, double scale) {
    if (scale <= 0) scale = Screen::scale();
    ImageContext c;
    c.scale = scale;
    c.surface = createSurface(int(std::ceil(std::max(0.0, size.width) * scale)),
                              int(std::ceil(std::max(0.0, size.height) * scale)));
    c.cr = cairo_create(c.surface);
    cairo_scale(c.cr, scale, scale);
    c.gc = std::make_unique<GraphicsContext>(c.cr);
    if (opaque) c.gc->fillRect({0, 0, size.width, size.height});  // black, as the platform
    c.previous = currentContext;
    currentContext = c.gc.get();
    imageContexts().push_back(std::move(c));
}

ImagePtr imageFromCurrentImageContext() {
    auto& stack = imageContexts();
    if (stack.empty()) return nullptr;
    return imageFromSurface(stack.back().surface, stack.back().scale);
}

void endImageContext() {
    auto& stack = imageContexts();
    if (stack.empty()) return;
    ImageContext& c = stack.back();
    currentContext = c.previous;
    c.gc.reset();
    cairo_destroy(c.cr);
    cairo_surface_destroy(c.surface);
    stack.pop_back();
}

// ---- measuring ------------------------------------------------------------------------

Size FontTextMeasurer::measure(std::string_view text, const Font& font, double maxWidth,
                               int maxLines) const {
    if (text.empty()) return {};
    MeasureKey key{std::string(text), font, maxWidth, maxLines};
    if (const Size* kept = measuresKept().find(key)) return *kept;
    PangoLayout* layout = measureContext().layout;
    configureLayout(layout, text, font, maxWidth, maxLines, LineBreakMode::WordWrap,
                    TextAlignment::Left);
    return measuresKept().add(key, layoutSize(layout));
}

double FontTextMeasurer::lineHeight(const Font& font) const {
    MeasureKey key{"Ag", font, 0, 1, MeasureKey::Kind::LineHeight};
    if (const Size* kept = measuresKept().find(key)) return kept->height;
    PangoLayout* layout = measureContext().layout;
    configureLayout(layout, "Ag", font, 0, 1, LineBreakMode::Clip, TextAlignment::Left);
    // The pitch itself, not rounded up: n lines take n pitches, not n whole points each.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return measuresKept().add(key, Size{0, double(logical.height) / PANGO_SCALE}).height;
}

Rect FontTextMeasurer::caretAt(std::string_view text, const Font& font, double maxWidth,
                               size_t index) const {
    PangoLayout* layout = measureContext().layout;
    configureLayout(layout, text, font, maxWidth, 0, LineBreakMode::WordWrap, TextAlignment::Left);
    // The layout's text may differ from `text` when that is not UTF-8.
    const size_t length = std::strlen(pango_layout_get_text(layout));
    const int at = int(std::min(index, length));
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout, at, &strong, nullptr);
    // The caret spans its line as the lines are set (Pango gives the font's own height).
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout, at, FALSE, &line, &x);
    PangoLayoutIter* lines = pango_layout_get_iter(layout);
    for (int i = 0; i < line && pango_layout_iter_next_line(lines);) ++i;
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(lines, &top, &bottom);
    pango_layout_iter_free(lines);
    return {double(strong.x) / PANGO_SCALE, double(top) / PANGO_SCALE, 0,
            double(bottom - top) / PANGO_SCALE};
}

void useFontTextMeasurer() {
    setTextMeasurer(std::make_shared<FontTextMeasurer>());
}

double relativeLuminance(const Color& c) {
    auto lin = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrastRatio(const Color& a, const Color& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color readableFillUnder(const std::vector<Color>& texts, const Color& preferred) {
    constexpr double kWanted = 4.5;
    auto worst = [&](const Color& fill) {
        double least = 21;
        for (const Color& t : texts) least = std::min(least, contrastRatio(t, fill));
        return least;
    };
    Color best = preferred;
    double bestScore = worst(preferred);
    // Step towards black and towards white, keeping the fill's own tint; the smallest
    // step that serves every text wins, else the fill that serves the worst one best.
    for (int step = 1; step <= 20 && bestScore < kWanted; ++step) {
        const double t = step / 20.0;
        const Color darker{preferred.r * (1 - t), preferred.g * (1 - t), preferred.b * (1 - t),
                           preferred.a};
        const Color lighter{preferred.r + (1 - preferred.r) * t,
                            preferred.g + (1 - preferred.g) * t,
                            preferred.b + (1 - preferred.b) * t, preferred.a};
        for (const Color& c : {darker, lighter}) {
            const double score = worst(c);
            if (score > bestScore) {
                best = c;
                bestScore = score;
            }
        }
    }
    return best;
}

}  // namespace platform
