#pragma once

// The capsule that shows one piece of Final Cut context: a symbol and a value shortened in the
// middle, so both ends of a long library name stay visible.

#include <QWidget>

class QPainter;

namespace quorvel {

// The capsule of the context chips and the playhead pill: chip fill and a hairline outline.
void paintChipCapsule(QPainter &painter, const QRect &rect);

class FCPContextChipView : public QWidget {
    Q_OBJECT
public:
    FCPContextChipView(QString iconName, QString value, bool isPlaceholder, bool fillWidth, QWidget *parent = nullptr);

    // The value as drawn in the room the chip has now.
    QString shownValue() const;
    bool isPlaceholder() const { return m_isPlaceholder; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF valueRect() const;

    QString m_iconName;
    QString m_value;
    bool m_isPlaceholder;
    bool m_fillWidth;
};

} // namespace quorvel
