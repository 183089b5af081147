#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorvel {

// The layer over the chat while its threads are restored: a dimmed ground over the whole
// content and a centred card saying "Restoring chats" beside a spinner. It covers its parent and
// takes the clicks on all of it, so nothing under it is used half restored.
class ChatRehydrationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ChatRehydrationOverlay(QWidget *parent = nullptr);

    static QString text() { return QStringLiteral("Restoring chats"); }
    // Over the whole parent, above its other children, while `rehydrating`: it fades in and out
    // (ease-in-out, 0.16 s on the process clock) and is hidden once faded out.
    void showWhile(bool rehydrating);
    static KitTiming fadeTiming() { return {KitCurve::easeInOut, 0.16}; }
    // How much of the overlay shows: 0 faded out, 1 whole.
    double presence() const { return m_presence.value(); }
    // The card's rectangle, centred in the overlay.
    QRectF cardRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QFont cardFont() const;
    // Takes the fade's value of this moment; false once faded out and hidden.
    bool applyPresence();

    AnimatedValue m_presence{1};
    QGraphicsOpacityEffect *m_opacity;
    FrameTicker *m_spinnerFrames; // turns the spinner and steps the fade while the overlay shows
};

} // namespace quorvel
