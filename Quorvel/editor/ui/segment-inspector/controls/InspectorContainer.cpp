#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"

namespace quorvel {

InspectorContainer::InspectorContainer(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column is the pane's width, never wider: a row that cannot fit is cut on its own, not
    // every section pushed past the pane's edge with it.
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(content);
    m_column->setSizeConstraint(QLayout::SetNoConstraint);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop);
    m_column->addStretch(1);
    setWidget(content);
}

void InspectorContainer::addRow(QWidget *row)
{
    // Before the closing stretch, so rows stay at the top.
    m_column->insertWidget(m_column->count() - 1, row);
}

} // namespace quorvel
