#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace quorvel {

// The dark bubble of a hover tooltip: white text, wrapped at `maxWidth` when one is given.
struct TooltipBubble {
    QString text;
    std::optional<double> maxWidth;

    QSizeF size() const;
    // Draws the bubble centred on `centre`.
    void paint(QPainter &painter, const QPointF &centre) const;
};

// Draws the hover tooltips of every view inside a container, above the container's content: each
// bubble next to its view, kept inside the container, letting clicks and hovering through.
class HoverTooltipLayer : public QWidget {
    Q_OBJECT
public:
    // Made over `container`, as its child; it follows the container's size.
    explicit HoverTooltipLayer(QWidget *container, std::optional<double> narrowWrapWidth = std::nullopt);

    // The layer that draws the tooltips of `view`: the nearest one over an ancestor.
    static HoverTooltipLayer *of(const QWidget *view);

    // The centre of a bubble of `bubble` size for a view at `anchor`, in a container of
    // `container` size: above the view 8 points off, else below, 12 points inside the edges.
    static QPointF bubblePosition(const QRectF &anchor, const QSizeF &bubble, const QSizeF &container);
    // The width at which bubbles wrap in a container `containerWidth` wide, if any.
    static std::optional<double> wrapWidth(std::optional<double> narrowWrapWidth, double containerWidth);

    void publish(const QUuid &id, QWidget *view, const QString &text);
    void withdraw(const QUuid &id);

    struct DrawnBubble {
        QUuid id;
        QString text;
        QRectF anchor;  // the view's bounds in this layer
        QPointF centre; // where the bubble is drawn
        QSizeF size;
    };
    // The bubbles now drawn (also those fading out), in view order.
    QList<DrawnBubble> drawnBubbles() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry {
        QUuid id;
        QPointer<QWidget> view;
        QString text;
        QRectF lastAnchor;
        AnimatedValue presence;
        bool leaving = false;
    };

    void sortByViewOrder();
    bool animating() const;

    std::optional<double> m_narrowWrapWidth;
    QList<Entry> m_entries;
    FrameTicker *m_ticker;
};

// Gives a view a hover tooltip: after the pointer has rested on it for 300 ms, the nearest
// HoverTooltipLayer above it draws the text; leaving or hiding the view takes it away.
class HoverTooltipModifier : public QObject {
    Q_OBJECT
public:
    HoverTooltipModifier(QWidget *view, QString text);
    ~HoverTooltipModifier() override;

    static constexpr std::chrono::milliseconds showDelay{300};

    const QUuid &tooltipID() const { return m_tooltipID; }
    bool isTooltipVisible() const { return m_visible; }
    const QString &text() const { return m_text; }
    // A view whose help changes with its state keeps its one modifier; a shown bubble follows.
    void setText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setVisible(bool visible);

    QPointer<QWidget> m_view;
    QString m_text;
    QUuid m_tooltipID;
    bool m_visible = false;
    QPointer<HoverTooltipLayer> m_layer;
    DelayedCall m_showTask;
};

// Gives `view` a hover tooltip with `text`.
HoverTooltipModifier *hoverTooltip(QWidget *view, const QString &text);

} // namespace quorvel
