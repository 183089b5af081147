#pragma once

// The layer over the whole picker while a cloud backup is opened: the picker dimmed, and in its
// middle a card with a spinner on a cyan disc, what is happening, the project's name and
// "Cancel download". It fades in when it comes and fades out when it goes, taking no clicks
// while it leaves.

#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

namespace quorvel {

class LineCappedLabel;

class RestoreProgressOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 340;
    static constexpr double cardRadius = 16;
    static KitTiming presenceTiming() { return {KitCurve::easeInOut, 0.18}; }

    RestoreProgressOverlay(const QString &projectName, std::function<void()> onCancel, QWidget *parent);

    void setProjectName(const QString &name);
    // Fades out, then goes.
    void leave();
    bool isLeaving() const { return m_presence.target() == 0; }
    QWidget *card() const { return m_card; }
    LineCappedLabel *projectNameLabel() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool applyPresence();

    QWidget *m_card;
    LineCappedLabel *m_name;
    QGraphicsOpacityEffect *m_opacity;
    AnimatedValue m_presence{0};
    FrameTicker *m_frames;
};

} // namespace quorvel
