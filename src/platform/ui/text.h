// How bytes become shown text. The program's strings are 8-bit and may hold
// anything (process names are outside input), while Qt wants Unicode: bytes
// that are not UTF-8 show as U+FFFD and control characters (bidirectional
// controls among them) as '?', so no name can break a line, hide itself,
// show reversed or turn into markup.
#ifndef VINDREL_PLATFORM_UI_TEXT_H
#define VINDREL_PLATFORM_UI_TEXT_H

#include <QString>
#include <string_view>

namespace vdplat::ui {

enum class TextLines { Single, Multi };

// Multi keeps line breaks ("\n", "\r\n"); Single turns them into '?' too.
QString DisplayText(std::string_view bytes, TextLines lines = TextLines::Single);

// The same text for a tooltip. Qt offers no plain format for tooltips and
// takes any tooltip that looks like markup as rich text (a name such as
// "<img width=30000 ...>" would allocate gigabytes): the text goes escaped
// inside markup of our own, so it shows exactly as the item does. Empty for
// an empty text, which shows no tooltip.
QString ToolTipText(std::string_view bytes);
// The same from a text already turned into what is shown.
QString ToolTipOfShownText(const QString &shown);

// A template's own caption for a static text: '&' marks a mnemonic that a
// static shows as nothing, "&&" is one '&'.
QString StripMnemonics(const QString &text);

// For buttons and group boxes, whose Qt widgets treat '&' as a mnemonic: a
// text set while running is shown as it is.
QString EscapeMnemonics(const QString &text);

}  // namespace vdplat::ui

#endif
