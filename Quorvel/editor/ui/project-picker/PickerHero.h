#pragma once

// The drawn pieces of the picker's landing hero: the card's layered gradients and outline, text
// filled with a left-to-right gradient (the wordmark and the headline's word), and the product
// logo faded out towards its edges.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

namespace quorvel {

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
class GradientTextLabel : public QLabel {
public:
    GradientTextLabel(const QString &text, const QFont &font, QColor leading, QColor trailing, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_leading;
    QColor m_trailing;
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
