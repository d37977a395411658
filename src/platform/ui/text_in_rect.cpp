#include "platform/ui/text_in_rect.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace vdplat::ui {

namespace {

// How many of the text's first characters fit in `width` pixels, never
// splitting a surrogate pair.
int FittingLength(const QFontMetrics &metrics, const QString &text, int width)
{
    int low = 0;
    int high = static_cast<int>(text.size());
    while (low < high) {
        int middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    if (low > 0 && low < text.size() && text[low - 1].isHighSurrogate())
        --low;
    return low;
}

// The next line of `rest` within `width`, taken off its front: up to the
// last space that lets it fit, else as many characters as fit (one at the
// least), as the Windows word break does.
QString TakeLine(const QFontMetrics &metrics, QString &rest, int width)
{
    int fit = FittingLength(metrics, rest, width);
    if (fit >= rest.size()) {
        QString line = rest;
        rest.clear();
        return line;
    }
    int space = static_cast<int>(rest.lastIndexOf(QLatin1Char(' '), fit));
    int end = space > 0 ? space : std::max(fit, rest[0].isHighSurrogate() ? 2 : 1);
    QString line = rest.left(end);
    int next = end;
    while (next < rest.size() && rest[next] == QLatin1Char(' '))
        ++next;
    rest.remove(0, next);
    return line;
}

}  // namespace

void DrawTextInRect(QPainter &painter, const QRect &rect, const QString &text, Qt::Alignment alignment, bool wrap)
{
    if (text.isEmpty() || rect.isEmpty())
        return;
    const QFontMetrics metrics(painter.font(), painter.device());
    const int lineHeight = std::max(metrics.height(), 1);
    // The first line always; more only while they fit whole. A long text is
    // broken only as far as the rectangle shows.
    const int room = std::max(rect.height() / lineHeight, 1);
    QString paragraphs = text;
    paragraphs.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (QString rest : paragraphs.split(QLatin1Char('\n'))) {
        do
            lines.append(wrap ? TakeLine(metrics, rest, rect.width()) : std::exchange(rest, QString()));
        while (!rest.isEmpty() && lines.size() < room);
        if (lines.size() >= room)
            break;
    }

    int top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top += (rect.height() - static_cast<int>(lines.size()) * lineHeight) / 2;
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    for (const QString &line : lines) {
        painter.drawText(QRect(rect.left(), top, rect.width(), lineHeight), horizontal | Qt::AlignTop | Qt::TextSingleLine,
                         line);
        top += lineHeight;
    }
    painter.restore();
}

}  // namespace vdplat::ui
