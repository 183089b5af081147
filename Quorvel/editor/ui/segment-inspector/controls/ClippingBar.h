#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QRectF>
#include <QWidget>

#include <functional>

namespace quorvel {

// A thin bar that shows a clip's window inside its asset's length and moves the window when it
// is dragged. The bar proposes new starts; its owner decides what to keep and when to commit.
// The window brightens while hovered or dragged, easing in and out over 0.15 s.
class ClippingBar : public QWidget {
    Q_OBJECT
public:
    struct Config {
        double assetDuration = 0;
        double clipStart = 0;
        double clipDuration = 0;
        double minVisualWidth = 2;
        std::function<void(double)> onDragChanged; // a proposed window start, seconds
        std::function<void()> onDragEnded;
        std::function<void()> onTapped;
    };

    explicit ClippingBar(Config config, QWidget *parent = nullptr);

    // New values to show (the owner's state changed); a drag in progress keeps its anchor.
    void setRange(double assetDuration, double clipStart, double clipDuration);

    // The drawn window inside a bar of `width` × `height`: a dot as wide as the bar is high for a
    // window narrower than that, and never past the track's right end.
    static QRectF windowRect(double assetDuration, double clipStart, double clipDuration, double minVisualWidth,
                             double width, double height);
    QRectF windowRect() const;
    bool isDragging() const { return m_isDragging; }
    bool isHovering() const { return m_isHovering; }
    // The window's opacity as drawn now: 0.75 at rest, 0.95 while hovered or dragged.
    double windowOpacity() const;

    QSize sizeHint() const override { return {200, barHeight}; }
    static constexpr int barHeight = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double scaleSeconds() const;
    double proposedStart(double translation) const;
    void highlightChanged();

    static constexpr double highlightSeconds = 0.15;

    Config m_config;
    bool m_isHovering = false;
    bool m_isDragging = false;
    bool m_pressed = false;
    double m_dragAnchorStart = 0;
    double m_pressX = 0;
    bool m_moved = false;
    AnimatedValue m_highlight;
    FrameTicker *m_highlightFrames;
};

} // namespace quorvel
