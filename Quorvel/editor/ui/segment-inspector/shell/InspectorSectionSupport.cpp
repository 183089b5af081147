#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"

namespace quorvel::InspectorSectionSupport {

bool isEditing(const SegmentInspectorView &view)
{
    return view.store().canvasMode() == EditorStore::CanvasMode::edit;
}

std::optional<AssetModel> linkedAsset(const SegmentInspectorView &view)
{
    const std::optional<QUuid> &key = view.state().segment.assetKey;
    if (!key)
        return std::nullopt;
    for (const AssetModel &asset : view.store().assetList().assets())
        if (asset.assetKey == *key)
            return asset;
    return std::nullopt;
}

void onCanvasModeChange(SegmentInspectorView &view, QObject *context, std::function<void()> changed)
{
    QObject::connect(&view.store(), &EditorStore::observedWrite, context,
                     [changed = std::move(changed)](const QString &field) {
                         if (field == QLatin1String("canvasMode"))
                             changed();
                     });
}

void deferWhileAlive(SegmentInspectorView &view, QObject *owner, std::function<void()> work)
{
    view.deferInspectorMutation([owner = QPointer<QObject>(owner), work = std::move(work)](EditorStore &, const QUuid &) {
        if (owner)
            work();
    });
}

void readSegmentBack(SegmentInspectorView &view)
{
    if (const std::optional<SegmentModel> fresh = view.store().segment(view.segmentID()))
        view.state().segment = *fresh;
}

QWidget *sectionSwitch(SegmentInspectorView &view, const QString &title, std::function<bool()> isOn,
                       std::function<void(bool)> onChange, QWidget *parent)
{
    // The binding's write is left to onChange, which owns the order of its steps.
    auto *row = InspectorToggleRow::sectionToggleHeader(title, {std::move(isOn), [](bool) {}}, isEditing(view),
                                                        std::move(onChange), parent);
    QObject::connect(&view, &SegmentInspectorView::stateChanged, row, &InspectorToggleRow::refresh);
    onCanvasModeChange(view, row, [row, &view] { row->setEnabled(isEditing(view)); });
    return row;
}

} // namespace quorvel::InspectorSectionSupport
