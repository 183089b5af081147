#pragma once

// The suggestion list laid over a host's whole content, so it can reach beyond the composer: a
// child of the content's root, drawn above the rest of it and placed at the caret of the open
// trigger. The host passes the rows, the selection and the caret on every change and hears
// clicks and hovers through the list's signals; while no trigger is open the layer is hidden
// and takes no clicks.

#include "shared/chat-widgets/input/MentionAutocompleteView.h"

#include <QPointer>

namespace quorvel {

class MentionAutocompleteLayer : public MentionAutocompleteView {
    Q_OBJECT
public:
    MentionAutocompleteLayer(QColor background, QWidget *root);

    // Shows the list for an open trigger whose caret line has its bottom-left corner at `caret`
    // in `caretView`'s coordinates (the root's when `caretView` is null). The list keeps its
    // place at that caret as the root is resized or laid out again.
    void present(QList<MentionAutocompleteRow> rows, int selectedIndex, QWidget *caretView, QPointF caret);
    // The trigger closed: the list goes.
    void dismiss();

    QWidget *root() const { return m_root; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_root;
    QPointer<QWidget> m_caretView;
    QPointF m_caret;
    bool m_isPresented = false;
};

} // namespace quorvel
