#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/basic_views.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

enum class TextDrawingMode { Fill, Stroke, FillStroke, Invisible };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class PathDrawingMode { Fill, EvenOddFill, Stroke, FillStroke };

// How a piece of text is laid out when drawn or measured.
struct TextStyle {
    Font font = Font::system(17);
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreak = LineBreakMode::WordWrap;
    int maxLines = 0;  // 0: as many as fit
};

// How a placeholder picture (Image::isPlaceholder) is drawn where it stands. A real
// picture ignores it.
struct PlaceholderLook {
    // The placeholder may write its name, where the name fits inside it.
    bool name = true;
    // The colours of the text drawn over it: the fill then keeps that text readable, and
    // no name is written.
    std::vector<Color> textOver;
};

// WCAG relative luminance (0 black .. 1 white) and the contrast of two colours (1 .. 21);
// alpha is ignored.
double relativeLuminance(const Color& c);
double contrastRatio(const Color& a, const Color& b);
// The fill nearest to `preferred`, darker or lighter in its own tint, on which every one of
// `texts` stands out at least 4.5:1; when no fill serves them all, the one on which the
// least readable of them stands out most.
Color readableFillUnder(const std::vector<Color>& texts, const Color& preferred);

// A 2-D drawing context over Cairo, in points with y growing downwards, as custom views
// draw in their drawRect. State (colours, line width, text mode, transform, clip) is
// saved and restored as a stack.
class GraphicsContext {
  public:
    // Draws into `cr` (not owned).
    explicit GraphicsContext(cairo_t* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cr_; }

    void saveGState();
    void restoreGState();

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);

    void setFillColor(const Color& c) { state().fill = c; }
    void setStrokeColor(const Color& c) { state().stroke = c; }
    const Color& fillColor() const { return state().fill; }
    const Color& strokeColor() const { return state().stroke; }
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(double phase, const std::vector<double>& lengths);
    // Multiplies every colour drawn from now on.
    void setAlpha(double alpha) { state().alpha = alpha; }
    void setTextDrawingMode(TextDrawingMode mode) { state().textMode = mode; }
    TextDrawingMode textDrawingMode() const { return state().textMode; }
    // Recorded for text drawing; a zero offset or a clear colour draws no shadow.
    void setShadow(Size offset, double blur, const Color& color);

    // Path building.
    void beginPath();
    void moveTo(double x, double y);
    void addLineTo(double x, double y);
    // Angles in radians from the positive x axis; clockwise as seen on screen.
    void addArc(double cx, double cy, double radius, double startAngle, double endAngle,
                bool clockwise);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void closePath();
    bool isPathEmpty() const;

    // Drawing the path (each clears it).
    void strokePath();
    void fillPath();
    void drawPath(PathDrawingMode mode);
    void clip();

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    void clipToRect(const Rect& r);
    void strokeLineSegments(const std::vector<Point>& pairs);

    // The image stretched into `rect`; a resizable image keeps its caps. A placeholder
    // writes its name where it fits, unless it is resizable (a background behind
    // something), and with `look` as the drawing of a view decides.
    void drawImage(const Image& image, const Rect& rect);
    void drawImage(const Image& image, const Rect& rect, const PlaceholderLook& look);

    // Text in the current drawing mode (fill, stroke with the stroke colour and line
    // width, or both). Returns the size used.
    Size drawText(std::string_view text, const Rect& rect, const TextStyle& style);
    Size drawAttributedText(const AttributedString& text, const Rect& rect, const TextStyle& style);
    Size drawTextAtPoint(std::string_view text, Point origin, const Font& font, const Color& color);

  private:
    void drawPictureName(const std::string& name, const Rect& rect);

    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1;
        TextDrawingMode textMode = TextDrawingMode::Fill;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor = Color::clear();
    };
    State& state() { return states_.back(); }
    const State& state() const { return states_.back(); }
    void setSource(const Color& c);
    Size layoutText(const AttributedString& text, const Rect& rect, const TextStyle& style,
                    bool draw);

    cairo_t* cr_;
    std::vector<State> states_;
};

// The context drawRect runs in (the platform's "current context"); null outside drawing.
GraphicsContext* currentGraphicsContext();

// Makes `context` current until the scope ends.
class GraphicsContextScope {
  public:
    explicit GraphicsContextScope(GraphicsContext& context);
    ~GraphicsContextScope();
    GraphicsContextScope(const GraphicsContextScope&) = delete;
    GraphicsContextScope& operator=(const GraphicsContextScope&) = delete;

  private:
    GraphicsContext* previous_;
};

// Bitmap contexts, nested as a stack on the calling thread. A scale of 0 takes the
// screen's scale.
void beginImageContext(Size size, bool opaque = false, double scale = 0);
// What was drawn so far, as a picture of the context's scale; null without a context.
ImagePtr imageFromCurrentImageContext();
void endImageContext();

// An image surface of exactly these pixels (premultiplied ARGB32), cleared; owned by the
// caller (cairo_surface_destroy).
cairo_surface_t* createSurface(int width, int height);
// The surface's pixels as a straight-alpha RGBA picture.
ImagePtr imageFromSurface(cairo_surface_t* surface, double scale);
// Paints `image` into the surface as a source (for tests and the renderer).
cairo_surface_t* surfaceFromImage(const Image& image);
// An empty ARGB32 image surface for a picture or a form of one; a large one's pixels come
// from the picture cache's spare buffers and go back there when the surface goes. Its
// contents are undefined: the caller fills every pixel.
cairo_surface_t* pictureSurface(int width, int height);

namespace fonts {
// The font family the "system" font stands for (a CJK sans face, so Chinese shows).
std::string systemFamily();
// Glyphs the installed fonts lack for this text (each would draw as a box).
int missingGlyphCount(std::string_view text, const Font& font);
// Texts the calling thread laid out to draw so far. A text drawn again as it was, at the
// same scale, is not laid out again.
size_t layoutsMade();
}  // namespace fonts

// Text metrics from the real fonts (Pango); installed with useFontTextMeasurer().
class FontTextMeasurer : public TextMeasurer {
  public:
    Size measure(std::string_view text, const Font& font, double maxWidth,
                 int maxLines) const override;
    double lineHeight(const Font& font) const override;
    Rect caretAt(std::string_view text, const Font& font, double maxWidth,
                 size_t index) const override;
};

// Makes every text measurement (label sizes, caret rectangles) use the real fonts.
void useFontTextMeasurer();

}  // namespace platform
