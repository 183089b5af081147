#pragma once

// The suggestion list laid over a host's whole content, so it can reach beyond the composer: a
// child of the content's root, drawn above the rest of it and placed at the caret of the open
// trigger. The host passes the rows, the selection and the caret on every change and hears
// clicks and hovers through the list's signals; while no trigger is open the layer is hidden
// and takes no clicks. The list comes in from the content's top edge while it fades in and goes
// back the same way, and follows the caret and grows or shrinks to a new number of rows, each over
// 0.12 s with an ease-in-out. A soft shadow
// (black at 0.15, radius 6, 3 down) lies under it and comes and goes with it.

#include "shared/chat-widgets/input/MentionAutocompleteView.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QPointer>

class QGraphicsOpacityEffect;

namespace quorvel {

class MentionAutocompleteLayer : public MentionAutocompleteView {
    Q_OBJECT
public:
    MentionAutocompleteLayer(QColor background, QWidget *root);
    ~MentionAutocompleteLayer() override;

    // Shows the list for an open trigger whose caret line has its bottom-left corner at `caret`
    // in `caretView`'s coordinates (the root's when `caretView` is null). The list keeps its
    // place at that caret as the root is resized or laid out again.
    void present(QList<MentionAutocompleteRow> rows, int selectedIndex, QWidget *caretView, QPointF caret);
    // The trigger closed: the list goes.
    void dismiss();

    QWidget *root() const { return m_root; }
    // Where the list settles at the caret, in the root's coordinates.
    QPoint restingPosition() const { return m_target.toPoint(); }
    // The height the list settles at for its rows; its drawn height eases there.
    int restingHeight() const { return int(m_targetHeight); }
    // 0 gone, 1 fully in.
    double presence() const { return m_presence.value(); }

    static constexpr double motionSeconds = 0.12;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();
    // Puts the list where the motion is now; true while it still moves.
    bool apply();

    QWidget *m_root;
    QPointer<QWidget> m_caretView;
    QPointF m_caret;
    bool m_isPresented = false;
    QPointF m_target;
    AnimatedValue m_presence;
    AnimatedValue m_x;
    AnimatedValue m_y;
    AnimatedValue m_height;
    double m_targetHeight = 0;
    QGraphicsOpacityEffect *m_opacity;
    // The list's soft shadow, a sibling under it: the list's own area ends at its rounded edge.
    QPointer<QWidget> m_shadow;
    FrameTicker *m_frames;
};

} // namespace quorvel
