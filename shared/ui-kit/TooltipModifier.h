#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

namespace quorvel {

// A keyboard shortcut drawn as a key cap.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(QString text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

    static QSizeF capSize(const QString &text);
    static void paint(QPainter &painter, const QRectF &frame, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The companion's tooltip bubble: a title, an optional second line and an optional key cap.
// Its body is drawn inside a margin that leaves room for its soft shadow.
class ManagerTooltipBubble : public QWidget {
    Q_OBJECT
public:
    ManagerTooltipBubble(QString title, std::optional<QString> subtitle, std::optional<QString> shortcut,
                         QWidget *parent = nullptr);

    // The bubble's own size, without the shadow margin.
    QSizeF bodySize() const;
    static QMargins shadowMargins();
    QSize sizeHint() const override;

    // How far shown the bubble is: 0 draws nothing, 1 draws it whole, growing about `anchor`
    // (a point of the body).
    void setScaleAnchor(QPointF anchor) { m_anchor = anchor; }
    void animatePresence(double target, const KitTiming &timing);
    void setPresence(double presence);
    double presence() const { return m_presence.value(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    std::optional<QString> m_shortcut;
    AnimatedValue m_presence{1};
    QPointF m_anchor;
    FrameTicker *m_ticker;
};

enum class TooltipEdge { top, leading, bottom, trailing };

// Where a tooltip bubble sits beside its control, 8 points off the given edge and centred along
// it, as the top-left corner of the bubble's body; and the point of the body it grows from.
QPointF tooltipBubbleOrigin(TooltipEdge edge, const QRectF &control, const QSizeF &bubble);
QPointF tooltipScaleAnchor(TooltipEdge edge, const QSizeF &bubble);

// A delayed tooltip for a control: after the pointer has rested on it for `delay`, a bubble
// fades and grows in beside it; it vanishes quickly when the pointer leaves. The bubble lives
// in the control's window above everything else and lets the pointer through to the control.
class TooltipModifier : public QObject {
    Q_OBJECT
public:
    TooltipModifier(QWidget *control, QString title, std::optional<QString> subtitle, std::optional<QString> shortcut,
                    TooltipEdge edge = TooltipEdge::top, std::chrono::milliseconds delay = std::chrono::milliseconds(400));
    ~TooltipModifier() override;

    bool hovering() const { return m_hovering; }
    bool shown() const { return m_shown; }
    // The bubble while it is laid out (from entry until leaving, or until its fade-out has run
    // when it was shown), else null.
    ManagerTooltipBubble *bubble() const { return m_bubble; }

    void onHoverChanged(bool hovering);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void removeBubble();

    QPointer<QWidget> m_control;
    QString m_title;
    std::optional<QString> m_subtitle;
    std::optional<QString> m_shortcut;
    TooltipEdge m_edge;
    std::chrono::milliseconds m_delay;
    bool m_hovering = false;
    bool m_shown = false;
    QPointer<ManagerTooltipBubble> m_bubble;
    DelayedCall m_showTask;
    // Removes a bubble once its fade-out after the pointer left has run.
    DelayedCall m_hideTask;
};

} // namespace quorvel
