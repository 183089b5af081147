/*
 * Keeps one column widget in a margin-free layout and swaps it for a new one when inputs with
 * other stores arrive; construction and later updates share the same build step.
 */
#include "Quorvel/editor/ui/editor-page/EditorChatColumnHost.h"

#include <QVBoxLayout>

namespace quorvel {

EditorChatColumnHost::EditorChatColumnHost(Inputs inputs, ColumnFactory factory, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("EditorChatColumnHost"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build();
}

bool EditorChatColumnHost::update(Inputs inputs)
{
    if (inputs == m_inputs)
        return false;
    m_inputs = std::move(inputs);
    build();
    return true;
}

void EditorChatColumnHost::build()
{
    // The old column goes before the factory runs, so two columns never share the layout; deleting
    // a widget also takes it out.
    delete m_column;
    m_column = nullptr;
    if (m_factory && m_inputs.chatStore && m_inputs.editorStore)
        m_column = m_factory(*m_inputs.chatStore, *m_inputs.editorStore, m_inputs.onPresentToast, this);
    if (!m_column)
        m_column = new QWidget(this); // the empty column
    layout()->addWidget(m_column);
    ++m_buildCount;
}

} // namespace quorvel
