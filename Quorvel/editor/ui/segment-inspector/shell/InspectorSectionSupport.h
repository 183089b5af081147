#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

// What the inspector's sections share beside the shell: the edit-mode gate, the segment's asset
// and deferred work that reads the inspector's fields when it runs.
namespace InspectorSectionSupport {

bool isEditing(const SegmentInspectorView &view);
// The first project asset with the segment's asset key.
std::optional<AssetModel> linkedAsset(const SegmentInspectorView &view);
// Calls `changed` whenever the canvas mode is written, for controls that follow edit mode.
void onCanvasModeChange(SegmentInspectorView &view, QObject *context, std::function<void()> changed);
// What a section's edit works on: the store and the inspector's state, which outlive the
// inspector, and the inspector itself while it still stands (to redraw it). An edit deferred past
// its inspector's life is still made, from the values the state holds when it runs.
class EditTarget {
public:
    EditTarget(EditorStore &store, SegmentInspectorState &state, SegmentInspectorView *view)
        : m_store(store)
        , m_state(state)
        , m_view(view)
    {
    }
    static EditTarget of(SegmentInspectorView &view);

    EditorStore &store() const { return m_store; }
    SegmentInspectorState &state() const { return m_state; }
    QUuid segmentID() const { return m_state.segment.id; }
    // The inspector's one way into the store.
    bool commit(const QString &actionLabel, const SegmentInspectorView::TransactionBody &body) const;
    // The store's copy of the segment replaces the local copy, when the store has it.
    void readSegmentBack() const;
    // The store's copy of the segment is shown, every field re-read from it.
    void applyStoreSegment(const SegmentModel &fresh) const;
    // The controls read the state again, while there are controls.
    void stateDidChange() const;

private:
    EditorStore &m_store;
    SegmentInspectorState &m_state;
    SegmentInspectorView *m_view;
};

// `work` one turn of the main loop later through the inspector's deferred mutation, while the
// store holds the segment, whether or not the inspector still stands then.
void deferEdit(SegmentInspectorView &view, std::function<void(const EditTarget &)> work);
// The store's copy of the inspector's segment replaces its local copy, when the store has it.
void readSegmentBack(SegmentInspectorView &view);
// The switch header of a section, following edit mode.
QWidget *sectionSwitch(SegmentInspectorView &view, const QString &title, std::function<bool()> isOn,
                       std::function<void(bool)> onChange, QWidget *parent);

// Counts a background run of a section for as long as its frame lives.
struct RunCount {
    explicit RunCount(int &count)
        : count(count)
    {
        ++count;
    }
    ~RunCount() { --count; }
    RunCount(const RunCount &) = delete;
    RunCount &operator=(const RunCount &) = delete;
    int &count;
};

} // namespace InspectorSectionSupport

} // namespace quorvel
