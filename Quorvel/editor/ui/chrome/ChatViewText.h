#pragma once

// The plain labels the chat view's sheets and popovers are made of: literal text at a pixel size
// and weight, in one colour.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quorvel {

QLabel *chatViewLabel(const QString &text, int pixelSize, QFont::Weight weight, QColor colour, QWidget *parent = nullptr);

} // namespace quorvel
