#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QWidget>

class QGraphicsOpacityEffect;

namespace quorvel {

class CaptionWordRow;

// The place of the selected word's card in the words-and-timing sheet. The card comes down from
// the slot's top edge while it fades in and the slot opens to its height, and leaves the same way,
// over 0.2 s with an ease-in-out; a slot whose card has left deletes itself.
class CaptionWordCardSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr double motionSeconds = 0.2;

    // Takes the card over; the slot starts closed until reveal().
    explicit CaptionWordCardSlot(CaptionWordRow *card, QWidget *parent = nullptr);

    void reveal();
    void dismiss();

    CaptionWordRow *card() const { return m_card; }
    bool isLeaving() const { return m_leaving; }
    // 0 closed, 1 open.
    double presence() const { return m_presence.value(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void moveTo(double target);
    // Places the card for the current presence; true while the motion still runs.
    bool apply();

    CaptionWordRow *m_card;
    QGraphicsOpacityEffect *m_opacity;
    AnimatedValue m_presence;
    FrameTicker *m_frames;
    bool m_leaving = false;
};

} // namespace quorvel
