#pragma once

#include <functional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/text_input.h"

typedef struct _cairo cairo_t;

namespace platform {

// Where the parts of a text field and of a text view go, in their bounds, and how the
// renderer draws them: the line of text, its box, the caret. Main loop only.

// A field's bounds inside its border, if it has one.
Rect fieldArea(const TextField& f);

// The rectangle a field's text is drawn in, within its bounds: inside its border, short of
// its clear button and side views.
Rect fieldTextRect(TextField& f);

// A field's one line of text and where it goes in its text rectangle (from the rectangle's
// left edge): a line that fits sits at the field's alignment, a longer one is moved so that
// the caret stays in view.
struct FieldLine {
    std::string text;  // as shown: a secret as dots
    double width = 0;  // of the whole text
    double textX = 0;
    double caretX = 0;
};
FieldLine placeLine(TextField& f, const Rect& rect);

// Where a field's caret is drawn, in its bounds.
Rect fieldCaretRect(TextField& f);

// Where a text view's text is laid out, in its bounds (which scroll with its content).
Rect textViewTextArea(const TextView& t);
// Where a text view's caret is drawn, in its bounds: before the selection's end, on the
// line the text wraps it to.
Rect textViewCaretRect(const TextView& t);

// Draws the field in its bounds: background (a picture through `drawBackground`) or
// border, the placeholder or the text inside its rectangle, and the caret while it shows.
void drawTextField(cairo_t* cr, TextField& f,
                   const std::function<void(const Image&, const Rect&)>& drawBackground);
// Draws the text view's text and its caret while it shows.
void drawTextView(cairo_t* cr, TextView& t);

}  // namespace platform
