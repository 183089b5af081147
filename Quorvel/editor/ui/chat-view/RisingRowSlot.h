#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorvel {

// A row of a message list that comes up from its bottom edge while it fades in and goes back down
// fading out. Its room is there at once when it comes and stays until it has gone. Lay the row's
// content out on `body()`; the slot takes the body's size, also its height for a width.
class RisingRowSlot : public QWidget {
    Q_OBJECT
public:
    // The platform's default ease-in-out.
    static KitTiming transitionTiming() { return {KitCurve::easeInOut, 0.35}; }

    explicit RisingRowSlot(QWidget *parent = nullptr);

    QWidget *body() const { return m_body; }
    void setPresent(bool present);
    double presence() const { return m_presence.value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Puts the body where the presence has it; answers whether it is still moving.
    bool place();

    QWidget *m_body;
    QGraphicsOpacityEffect *m_opacity;
    AnimatedValue m_presence{0};
    FrameTicker *m_frames;
};

} // namespace quorvel
