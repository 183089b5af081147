#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QPixmap>
#include <QWidget>

class QGraphicsEffect;

namespace quorvel {

// The edge a slot's content comes in from (and goes back out to); none fades it in place.
enum class SlideEdge { none, top, bottom };

// What moves while the slot's content comes and goes.
enum class SlideDrawing {
    // The content itself: its place in the slot follows the motion.
    content,
    // A picture of the live content, drawn where the motion has it; the content keeps its place.
    picture,
    // A picture of the content taken as a motion begins, while the content itself waits hidden:
    // for content whose own parts fade, which a second fade could not draw.
    still,
};

// How a slot's content enters and leaves.
struct SlideFadeMotion {
    SlideEdge edge = SlideEdge::top;
    // The share of the content's height it travels: 1 starts it one whole height off its place.
    double distance = 1;
    KitTiming timing{KitCurve::easeInOut, 0.25};
    bool fades = true;
    // Whether the slot's own height opens and closes with the content; otherwise its room is
    // there at once when it comes and stays until it has gone.
    bool roomFollows = true;
    SlideDrawing drawing = SlideDrawing::content;
};

// One child that comes in from an edge while it fades in, and goes back out before the slot hides
// itself. The values follow the process clock, so a test steps them with a manual clock; a
// desktop that reduces motion sees them jump. The slot clips its content to itself, and takes the
// content's sizes (scaled by the presence while its room follows it).
class SlideFadeSlot : public QWidget {
    Q_OBJECT
public:
    explicit SlideFadeSlot(SlideFadeMotion motion, QWidget *parent = nullptr);

    // Takes over `content` (may be null); the former content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Shows the slot and brings the content in, or sends it out and then hides the slot.
    // Animated moves follow the motion's timing; others jump. Asking again for where it is
    // already going changes nothing.
    void setPresent(bool present, bool animated = true);
    bool isPresent() const { return m_presence.target() == 1; }
    // 0 gone, 1 in place: the share of the way in, and the opacity when it fades.
    double presence() const;
    bool isMoving() const { return !m_presence.isSettled(); }
    // Takes over where another slot stands in its motion, for a slot built anew mid-way.
    void followMotionOf(const SlideFadeSlot &other);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // The content has gone and the slot has hidden itself.
    void left();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lays the content out for the present moment; true while the motion still runs.
    bool frame();
    // Follows a new motion: shows the slot when it comes, and asks for frames.
    void restart();
    void placeContent();
    void takeSizePolicy();
    void takeSnapshot();
    void dropSnapshot();
    int contentHeight(int width) const;
    // The room the slot takes for a content of `full` height.
    int room(int full) const;
    // Where the top of a content of `full` height stands for the present moment.
    int contentTop(int full) const;
    // How far the picture of a content in place is drawn from it, and at what opacity.
    int pictureShift() const;
    double opacity() const;

    SlideFadeMotion m_motion;
    QWidget *m_content = nullptr;
    QGraphicsEffect *m_effect = nullptr;
    AnimatedValue m_presence{0};
    FrameTicker *m_frames;
    QPixmap m_snapshot;
};

} // namespace quorvel
