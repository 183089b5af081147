#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <climits>

namespace quorvel::testing {

// The texts below `root` that a user cannot read whole, each as "<text>: <why>": a label whose
// text (wrapped at its width when it wraps) is larger than its contents, a button narrower than
// its text needs, or either reaching past the root's edge. An elided text ("…") counts as whole
// when the widget's tooltip holds the whole text. Only what shows is looked at.
inline QStringList cutTexts(QWidget *root)
{
    QStringList cut;
    // Across only: a pane scrolls its column up and down, never sideways.
    const auto outside = [&](QWidget *widget) {
        const int left = widget->mapTo(root, QPoint(0, 0)).x();
        return left < 0 || left + widget->width() > root->width();
    };
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString text = label->text();
        if (!label->isVisibleTo(root) || text.isEmpty() || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            continue;
        if (text.endsWith(QChar(0x2026)) && !label->toolTip().startsWith(text.chopped(1))) {
            cut.append(text + QStringLiteral(": elided without the whole text in its tooltip"));
            continue;
        }
        const QRect area = label->contentsRect();
        const QFontMetrics metrics(label->font());
        // A line's height is the font's height; the line spacing below the last line is no ink.
        const QRect needed = label->wordWrap() ? metrics.boundingRect(QRect(0, 0, area.width(), INT_MAX / 2),
                                                                      Qt::TextWordWrap, text)
                                               : metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, text);
        const int height = needed.height() - metrics.leading();
        if (needed.width() > area.width() || height > area.height() + 1)
            cut.append(text + QStringLiteral(": needs %1x%2 in %3x%4")
                                  .arg(needed.width()).arg(height).arg(area.width()).arg(area.height()));
        else if (outside(label))
            cut.append(text + QStringLiteral(": reaches past the edge"));
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        const QString text = button->text();
        if (!button->isVisibleTo(root) || text.isEmpty())
            continue;
        // A push button's own hint has a floor of the style's; its text needs its width and margins.
        int needed = button->sizeHint().width();
        if (auto *push = qobject_cast<QPushButton *>(button); push && push->isFlat()) {
            needed = QFontMetrics(button->font()).horizontalAdvance(text);
        } else if (push) {
            const QStyle *style = button->style();
            needed = QFontMetrics(button->font()).horizontalAdvance(text)
                   + (button->icon().isNull() ? 0 : button->iconSize().width() + 4)
                   + 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2
                          + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        }
        if (button->width() < needed)
            cut.append(text + QStringLiteral(": button %1 wide, needs %2").arg(button->width()).arg(needed));
        else if (outside(button))
            cut.append(text + QStringLiteral(": reaches past the edge"));
    }
    return cut;
}

} // namespace quorvel::testing
