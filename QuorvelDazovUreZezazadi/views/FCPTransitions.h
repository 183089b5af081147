#pragma once

// How the panel's views fade in and out. The values come from the process clock (a test steps
// them with a manual clock); a desktop that reduces motion sees them jump.

#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/ShiftedFadeEffect.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quorvel {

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
    ShiftedFadeEffect *m_effect;
    QTimer m_ticker;
    std::function<void()> m_done;
};

} // namespace quorvel
