#pragma once

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Theme.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace quorvel {
class ShadowUnderlay;
}

namespace quorvel {

// A space of at least `minimum` between two items of `row`, with the row's spacing on both of its
// sides as beside any other item: a box layout counts that spacing only once beside a spacer.
void addMinimumSpace(QBoxLayout *row, int minimum);

// How a surface is drawn: the border and the black shadow of its resting or raised form.
struct SurfaceLook {
    QColor border;
    double shadowOpacity;
    double shadowBlur;
    double shadowOffsetY;
};
SurfaceLook surfaceLook(bool raised);
// Between the resting look (0) and the raised one (1).
SurfaceLook surfaceLookAt(double lift);

// A padded, rounded, bordered and shadowed panel around a content widget.
class Surface : public QWidget {
    Q_OBJECT
public:
    Surface(double padding, double radius, QRgb fill, bool raised, QWidget *parent = nullptr);

    // At once, or moving there with `timing` (at once when the desktop reduces motion).
    void setRaised(bool raised, std::optional<KitTiming> timing = std::nullopt);
    bool isRaised() const { return m_raised; }
    // How far it is raised now: 0 resting, 1 raised.
    double lift() const { return m_lift.value(); }
    // Where the content goes.
    QVBoxLayout *contentLayout() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_padding;
    double m_radius;
    QRgb m_fill;
    bool m_raised;
    AnimatedValue m_lift;
    FrameTicker *m_frames;
    QVBoxLayout *m_content;
    // The shadow, cast on the parent so the surface's frame is its visible edge.
    ShadowUnderlay *m_shadow;
    double m_shadowDrawn = -1;
};

// A tinted square tile with a symbol: radius 0.3 × size, symbol 0.44 × size.
class IconChip : public QWidget {
    Q_OBJECT
public:
    IconChip(QString systemImage, QColor color, double size, QWidget *parent = nullptr);

    double cornerRadius() const { return 0.3 * m_size; }
    double symbolSize() const { return 0.44 * m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_systemImage;
    QColor m_color;
    double m_size;
};

// The standard titled panel: a header (icon chip, title, subtitle, trailing widget) when there
// is a title or an icon, then the content; a hoverable card rises while the pointer is over it.
class Card : public Surface {
    Q_OBJECT
public:
    Card(std::optional<QString> title, std::optional<QString> subtitle, std::optional<QString> icon, QColor accent,
         double padding, bool hoverable, QWidget *content, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    bool hasHeader() const { return m_hasHeader; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hoverable;
    bool m_hasHeader;
};

// A page's title row: title (and subtitle) on the left, the trailing widget on the right.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(QString title, std::optional<QString> subtitle, QWidget *trailing = nullptr, QWidget *parent = nullptr);
};

// The 1-point separator between rows; `overlay` (if any) is laid over the line's own colour.
class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    explicit HairlineDivider(QColor color, QWidget *parent = nullptr);
    HairlineDivider(QColor color, QColor overlay, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QColor m_overlay = Qt::transparent;
};

} // namespace quorvel
