#include "platform/ui/text_input_geometry.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/ui/graphics.h"

namespace platform {

Rect fieldArea(const TextField& f) {
    const Rect b = f.bounds();
    return f.borderStyle() != TextBorderStyle::None ? b.insetBy({0, 7, 0, 7}) : b;
}

Rect fieldTextRect(TextField& f) {
    return f.textRectForBounds(fieldArea(f));
}

FieldLine placeLine(TextField& f, const Rect& rect) {
    FieldLine line;
    const size_t caret = f.selectedRange().end();
    // A secret's dots are one UTF-16 unit each, as many as the text's: the caret counts
    // the same in either. An empty field's display text is its placeholder, drawn elsewhere.
    if (!f.text().empty()) line.text = f.displayText();
    const std::string before = text::prefix(line.text, caret);
    FontTextMeasurer fonts;
    const double width = line.text.empty() ? 0 : fonts.measure(line.text, f.font(), 0, 1).width;
    line.width = width;
    // Only a field being edited has a caret to follow.
    const double at =
        before.empty() || !f.isEditing() ? 0 : fonts.measure(before, f.font(), 0, 1).width;
    const double scroll = f.scrollToCaret(width, at, rect.width());
    const double room = f.isEditing() ? TextField::kCaretWidth : 0;
    if (width + room > rect.width()) {
        line.textX = -scroll;
    } else if (f.textAlignment() == TextAlignment::Center) {
        line.textX = (rect.width() - width) / 2;
    } else if (f.textAlignment() == TextAlignment::Right) {
        line.textX = rect.width() - width - room;
    }
    line.caretX =
        std::clamp(line.textX + at, 0.0, std::max(0.0, rect.width() - TextField::kCaretWidth));
    return line;
}

// As tall as the letters with their accents and tails, not the font's whole line.
Rect fieldCaretRect(TextField& f) {
    const Rect r = fieldTextRect(f);
    const double h = std::ceil(f.font().pointSize * 1.2);
    return {r.x() + placeLine(f, r).caretX, r.y() + (r.height() - h) / 2, TextField::kCaretWidth,
            h};
}

Rect textViewTextArea(const TextView& t) {
    const EdgeInsets in = t.textContainerInset();
    const Rect b = t.bounds();
    return {in.left + 5, in.top, b.width() - in.left - in.right - 10,
            std::max(b.height(), t.contentSize().height) + 1e5};
}

Rect textViewCaretRect(const TextView& t) {
    const Rect area = textViewTextArea(t);
    const size_t at = text::byteOffset(t.text(), t.selectedRange().end());
    // The line as the text is drawn, with the fonts that draw it.
    const Rect c = FontTextMeasurer().caretAt(t.text(), t.font(), area.width(), at);
    // A caret at the end of a full line stays inside the text's width.
    const double x = std::min(area.x() + c.x(), area.maxX() - TextInput::kCaretWidth);
    return {std::max(area.x(), x), area.y() + c.y(), TextInput::kCaretWidth, c.height()};
}

void drawTextField(cairo_t* cr, TextField& f,
                   const std::function<void(const Image&, const Rect&)>& drawBackground) {
    const Rect b = f.bounds();
    GraphicsContext gc(cr);
    if (f.background()) {
        drawBackground(*f.background(), b);
    } else if (f.borderStyle() == TextBorderStyle::RoundedRect) {
        cairo_new_path(cr);
        gc.addRoundedRect({b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1}, 5);
        gc.setFillColor(Color::white());
        gc.setStrokeColor(Color::white(0.8));
        gc.setLineWidth(1);
        gc.drawPath(PathDrawingMode::FillStroke);
    } else if (f.borderStyle() == TextBorderStyle::Line ||
               f.borderStyle() == TextBorderStyle::Bezel) {
        const double g = f.borderStyle() == TextBorderStyle::Line ? 0 : 0.5;
        gc.setStrokeColor(Color::white(g));
        gc.setLineWidth(1);
        gc.strokeRect({b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1});
    }
    const Rect area = fieldArea(f);
    GraphicsContextScope scope(gc);
    if (f.text().empty() && !f.hasMarkedText()) {
        if (!f.placeholder().empty()) f.drawPlaceholderInRect(f.placeholderRectForBounds(area));
    } else {
        // The text stays in its rectangle, never under the clear button or past the frame.
        const Rect r = fieldTextRect(f);
        gc.saveGState();
        gc.clipToRect(r);
        f.drawTextInRect(r);
        gc.restoreGState();
    }
    if (f.isCaretShown()) {
        gc.setFillColor(f.tintColor());
        gc.fillRect(fieldCaretRect(f));
    }
}

void drawTextView(cairo_t* cr, TextView& t) {
    GraphicsContext gc(cr);
    if (!t.text().empty()) {
        TextStyle style;
        style.font = t.font();
        style.color = t.textColor();
        style.alignment = t.textAlignment();
        gc.drawText(t.text(), textViewTextArea(t), style);
    }
    if (t.isCaretShown()) {
        gc.setFillColor(t.tintColor());
        gc.fillRect(textViewCaretRect(t));
    }
}

// ---- the drawing of the platform's own fields -----------------------------------------

void TextField::drawTextInRect(const Rect& rect) {
    GraphicsContext* gc = currentGraphicsContext();
    if (!gc) return;
    TextStyle style;
    style.font = font();
    style.color = textColor();
    style.alignment = TextAlignment::Left;  // placed by placeLine
    style.maxLines = 1;
    style.lineBreak = LineBreakMode::Clip;
    const FieldLine line = placeLine(*this, rect);
    double h = FontTextMeasurer().lineHeight(font());
    const double y = rect.y() + (rect.height() - h) / 2;
    if (!isEditing() && line.width > rect.width()) {
        // Left alone, a line too long for the field ends with an ellipsis inside it, never
        // with a letter cut through.
        style.lineBreak = LineBreakMode::TruncateTail;
        gc->drawText(line.text, {rect.x(), y, rect.width(), h}, style);
        return;
    }
    gc->drawText(line.text, {rect.x() + line.textX, y, 0, h}, style);
}

void TextField::drawPlaceholderInRect(const Rect& rect) {
    GraphicsContext* gc = currentGraphicsContext();
    if (!gc) return;
    TextStyle style;
    style.font = font();
    style.color = Color::white(0.7);
    style.alignment = textAlignment();
    style.maxLines = 1;
    double h = FontTextMeasurer().lineHeight(font());
    gc->drawAttributedText(attributedPlaceholder(),
                           {rect.x(), rect.y() + (rect.height() - h) / 2, rect.width(), h}, style);
}

}  // namespace platform
