#pragma once

#include "Quorvel/editor/store/EditorStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class SegmentInspectorView;

// What the inspector's sections share beside the shell: the edit-mode gate, the segment's asset
// and deferred work that reads the inspector's fields when it runs.
namespace InspectorSectionSupport {

bool isEditing(const SegmentInspectorView &view);
// The first project asset with the segment's asset key.
std::optional<AssetModel> linkedAsset(const SegmentInspectorView &view);
// Calls `changed` whenever the canvas mode is written, for controls that follow edit mode.
void onCanvasModeChange(SegmentInspectorView &view, QObject *context, std::function<void()> changed);
// `work` one turn of the main loop later through the inspector's deferred mutation (only while
// its segment is still the target and still in the store), and only while `owner` lives.
void deferWhileAlive(SegmentInspectorView &view, QObject *owner, std::function<void()> work);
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
