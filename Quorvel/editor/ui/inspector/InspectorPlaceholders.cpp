/*
 * Builds the static text views shown when no single element is selected, and the two label helpers
 * they are made of, which the edge inspector uses as well. Both views add their rows once in the
 * constructor and do not follow the store.
 */
#include "Quorvel/editor/ui/inspector/InspectorPlaceholders.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"

#include <QLabel>

namespace quorvel {

namespace InspectorText {

QLabel *headline(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Track names and other outside text arrive here: never read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(13));
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Wrapping lets a long hint grow downwards in a narrow pane instead of asking for more width. The
// palette is derived from the label itself, so the label must exist first.
QLabel *secondary(const QString &text, QWidget *parent, bool subheadline)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(int(subheadline ? 11 : 10));
    label->setFont(font);
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

} // namespace InspectorText

InspectorPlaceholderView::InspectorPlaceholderView(QWidget *parent)
    : InspectorContainer(parent)
{
    setObjectName(QStringLiteral("InspectorPlaceholderView"));
    addRow(InspectorText::headline(tr("Inspector"), this));
    addRow(InspectorText::secondary(tr("Select a segment to edit properties"), this));
}

// The count is fixed for the life of the view; the pane builds another view when the number of
// selected clips changes.
MultiSelectionInspectorPlaceholderView::MultiSelectionInspectorPlaceholderView(int count, QWidget *parent)
    : InspectorContainer(parent)
    , m_count(count)
{
    setObjectName(QStringLiteral("MultiSelectionInspectorPlaceholderView"));
    addRow(InspectorText::headline(tr("Inspector"), this));
    // Plain decimal digits in every locale ("1234 clips selected").
    m_countLabel = InspectorText::secondary(tr("%1 clips selected").arg(count), this, true);
    addRow(m_countLabel);
    addRow(InspectorText::secondary(tr("Select a single clip to edit its properties."), this));
}

} // namespace quorvel
