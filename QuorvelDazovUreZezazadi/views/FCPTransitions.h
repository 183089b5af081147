#pragma once

// How the panel's views enter and leave: a fade, and for an accordion's body a slide down from
// its top edge while it fades and its room grows. The values come from the process clock (a
// test steps them with a manual clock); a desktop that reduces motion sees them jump.

#include "shared/ui-kit/KitAnimation.h"

#include <QGraphicsEffect>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quorvel {

// Draws its widget at the opacity the function gives when it paints; off at full opacity, so a
// settled widget paints as if it had no effect.
class FCPAnimatedOpacityEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FCPAnimatedOpacityEffect(std::function<double()> opacity, QObject *parent = nullptr);

protected:
    void draw(QPainter *painter) override;

private:
    std::function<double()> m_opacity;
};

// Fades one widget in and out. Fading out leaves the widget hidden (and calls `done`) once it is
// transparent; fading in shows it first. The widget owns the transition.
class FCPFadeTransition : public QObject {
    Q_OBJECT
public:
    FCPFadeTransition(QWidget *widget, KitTiming timing);

    void fadeIn();
    void fadeOut(std::function<void()> done = {});
    // Appears at once, without a fade.
    void showNow();
    double opacity() const;
    bool isLeaving() const { return m_value.target() == 0; }

private:
    void frame();

    QPointer<QWidget> m_widget;
    KitTiming m_timing;
    AnimatedValue m_value{1};
    FCPAnimatedOpacityEffect *m_effect;
    QTimer m_ticker;
    std::function<void()> m_done;
};

// An accordion's body: it holds one content widget and reveals it by growing its own height from
// nothing to the content's while the content slides down from the top edge and fades in;
// concealing runs the same backwards and then hides the reveal, so it takes no room. While it
// moves it paints a picture of the content taken as the motion began (the content's own faded
// buttons could not be drawn inside a second fade), and the content itself waits hidden.
class FCPSlideReveal : public QWidget {
    Q_OBJECT
public:
    FCPSlideReveal(KitTiming timing, QWidget *parent = nullptr);

    // Takes over `content` (may be null); the former content is discarded.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // Animated moves follow the timing; others (and all on a desktop that reduces motion) jump.
    void setRevealed(bool revealed, bool animated);
    bool isRevealed() const { return m_progress.target() == 1; }
    // 0 concealed, 1 revealed; the share of the content's height shown and its opacity.
    double progress() const;
    // Takes over where another reveal stands in its motion, for a body built anew mid-way.
    void followMotionOf(const FCPSlideReveal &other);
    bool isMoving() const { return !m_progress.isSettled(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void frame();
    void takeSnapshot();
    void placeContent();
    int contentHeight(int width) const;

    KitTiming m_timing;
    QWidget *m_content = nullptr;
    AnimatedValue m_progress{0};
    QTimer m_ticker;
    QPixmap m_snapshot;
};

} // namespace quorvel
