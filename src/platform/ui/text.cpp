#include "platform/ui/text.h"

namespace vdplat::ui {

namespace {
// C0, DEL and C1 controls, and the characters that steer bidirectional
// layout (marks, embeddings, overrides, isolates): a name holding U+202E
// would otherwise show its rest reversed, "os.LTR" for "RTL.so".
bool IsControl(char16_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

QString DisplayText(std::string_view bytes, TextLines lines)
{
    // Qt's decoder already turns every invalid sequence (stray continuation
    // bytes, overlong forms, surrogates, cut sequences) into U+FFFD.
    QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString shown;
    shown.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        char16_t c = decoded.at(i).unicode();
        if (lines == TextLines::Multi && c == u'\r' && i + 1 < decoded.size() && decoded.at(i + 1) == u'\n')
            continue;
        if (lines == TextLines::Multi && c == u'\n')
            shown.append(QChar(u'\n'));
        else if (IsControl(c))
            shown.append(QChar(u'?'));
        else
            shown.append(QChar(c));
    }
    return shown;
}

QString ToolTipText(std::string_view bytes)
{
    return ToolTipOfShownText(DisplayText(bytes));
}

QString ToolTipOfShownText(const QString &shown)
{
    if (shown.isEmpty())
        return QString();
    // Every space as a non-breaking one: Qt's reader drops leading ones even
    // where whitespace is kept as it is.
    QString escaped = shown.toHtmlEscaped();
    escaped.replace(u' ', QStringLiteral("&nbsp;"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

QString StripMnemonics(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                shown.append(u'&');
                ++i;
            }
            continue;
        }
        shown.append(text.at(i));
    }
    return shown;
}

QString EscapeMnemonics(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

}  // namespace vdplat::ui
