#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"

class QLabel;

namespace quorvel {

// What the Inspector tab shows while nothing single is selected: a title and one hint.
class InspectorPlaceholderView : public InspectorContainer {
    Q_OBJECT
public:
    explicit InspectorPlaceholderView(QWidget *parent = nullptr);
};

// What the Inspector tab shows while several clips are selected.
class MultiSelectionInspectorPlaceholderView : public InspectorContainer {
    Q_OBJECT
public:
    explicit MultiSelectionInspectorPlaceholderView(int count, QWidget *parent = nullptr);

    int count() const { return m_count; }
    QLabel *countLabel() const { return m_countLabel; }

private:
    int m_count = 0;
    QLabel *m_countLabel = nullptr;
};

namespace InspectorText {
// A headline ("Inspector", the edge inspector's title).
QLabel *headline(const QString &text, QWidget *parent);
// A secondary line in the caption (or, with `subheadline`, the larger) font, wrapped.
QLabel *secondary(const QString &text, QWidget *parent, bool subheadline = false);
} // namespace InspectorText

} // namespace quorvel
