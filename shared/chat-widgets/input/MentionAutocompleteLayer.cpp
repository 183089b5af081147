#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"

#include <QEvent>

namespace quorvel {

MentionAutocompleteLayer::MentionAutocompleteLayer(QColor background, QWidget *root)
    : MentionAutocompleteView(std::move(background), root), m_root(root)
{
    hide();
    root->installEventFilter(this);
}

void MentionAutocompleteLayer::present(QList<MentionAutocompleteRow> rows, int selectedIndex, QWidget *caretView, QPointF caret)
{
    m_isPresented = true;
    m_caretView = caretView;
    m_caret = caret;
    setRows(std::move(rows), selectedIndex);
    place();
    show();
    raise();
}

void MentionAutocompleteLayer::dismiss()
{
    m_isPresented = false;
    m_caretView = nullptr;
    hide();
}

bool MentionAutocompleteLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return MentionAutocompleteView::eventFilter(watched, event);
}

void MentionAutocompleteLayer::place()
{
    if (!m_isPresented)
        return;
    const QPointF caret = m_caretView ? QPointF(m_caretView->mapTo(m_root, m_caret.toPoint())) : m_caret;
    move(mentionPopupOrigin(caret, size(), m_root->size()).toPoint());
}

} // namespace quorvel
