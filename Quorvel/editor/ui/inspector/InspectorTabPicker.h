#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/ui-kit/SegmentedControl.h"

namespace quorvel {

// The pane's segmented picker of "Inspector", "Assets" and "Files", the kit's segmented control:
// the chosen segment on its plate, a click on another writes the store's inspector tab directly
// (no undoable edit).
class InspectorTabPicker : public SegmentedControl {
    Q_OBJECT
public:
    using Tab = EditorStore::InspectorTab;

    explicit InspectorTabPicker(EditorStore &store, QWidget *parent = nullptr);

    static QString label(Tab tab);
    static constexpr Tab tabs[] = {Tab::inspector, Tab::assets, Tab::files};
    // The segment a tab is drawn in.
    QRect segmentRect(Tab tab) const;

private:
    void showStoredTab();

    EditorStore &m_store;
};

} // namespace quorvel
