#pragma once

// The drawn pieces of the picker's landing hero: the card's layered gradients and outline, text
// filled with a left-to-right gradient (the wordmark and the headline's word), and the product
// logo faded out towards its edges.

#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

namespace quorvel {

// The header bar's ground: (0.08, 0.09, 0.14) at 80 %, and over it a top-to-bottom gradient
// from clear to white at 3 %.
class PickerHeaderBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The hero's card behind its content: a rounded rectangle (radius 24) filled with a diagonal
// gradient, a cyan glow from the top-leading corner, a purple glow from the trailing edge, and a
// one-point outline that runs through cyan and purple.
class PickerHeroCard : public QWidget {
public:
    static constexpr double cornerRadius = 24;
    explicit PickerHeroCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A one-line label whose text is filled with a gradient from `leading` to `trailing` across it.
// Given a new text with `changeText`, the old one sinks out through the bottom edge fading out
// while the new one rises in from it fading in, over 0.35 s with an ease-in-out. A label that
// draws plain text (an emoji keeps its colours) shows `leading` as its ink.
class GradientTextLabel : public QLabel {
public:
    static constexpr double changeSeconds = 0.35;

    GradientTextLabel(const QString &text, const QFont &font, QColor leading, QColor trailing, QWidget *parent = nullptr);

    void setDrawsPlainText(bool plain) { m_plain = plain; }
    // The first text appears at once; a different one afterwards takes the change motion.
    void changeText(const QString &text);
    // 1 once the latest change has finished.
    double changeProgress() const { return m_change.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws `text` moved down by `drop` points at `opacity`.
    void drawText(QPainter &painter, const QString &text, double drop, double opacity) const;

    QColor m_leading;
    QColor m_trailing;
    bool m_plain = false;
    QString m_previous;
    AnimatedValue m_change{1};
    FrameTicker *m_changeFrames;
};

// The logo fitted into 230 by 230, masked by a radial fade from 46 to 115 points from its centre,
// at 85% opacity.
class PickerLogoView : public QWidget {
public:
    static constexpr int side = 230;
    explicit PickerLogoView(QWidget *parent = nullptr);

    // The product logo, drawn at `pixels` a side: a dark rounded square with a violet ring and a
    // cyan handle.
    static QImage quorvelLogo(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_masked;
};

} // namespace quorvel
