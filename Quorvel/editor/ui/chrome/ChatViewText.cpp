/*
 * Builds a label by changing size, weight and text colour on copies of its own font and palette,
 * which leaves their other properties as they were.
 */
#include "Quorvel/editor/ui/chrome/ChatViewText.h"

#include <QLabel>

namespace quorvel {

QLabel *chatViewLabel(const QString &text, int pixelSize, QFont::Weight weight, QColor colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Otherwise QLabel could take text that looks like markup for rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace quorvel
