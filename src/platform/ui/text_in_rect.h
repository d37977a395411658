// How a static text and the status bar draw their text: inside their own
// rectangle and nowhere else, as a Windows static control does. A wrapping
// text breaks between words, and inside a word too long for a line; the
// first line always shows, each further line only when it fits whole (a
// sliver of a line would read as part of the row beneath); what is wider
// than the rectangle is cut at its edge.
#ifndef VINDREL_PLATFORM_UI_TEXT_IN_RECT_H
#define VINDREL_PLATFORM_UI_TEXT_IN_RECT_H

#include <QRect>
#include <QString>

class QPainter;

namespace vdplat::ui {

// Draws `text` ("\n" breaks a line) with the painter's font and pen inside
// `rect`, aligned left, right or centred, at the top or centred vertically.
void DrawTextInRect(QPainter &painter, const QRect &rect, const QString &text, Qt::Alignment alignment, bool wrap);

}  // namespace vdplat::ui

#endif
