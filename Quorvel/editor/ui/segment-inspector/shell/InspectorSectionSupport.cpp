/*
 * Gives the section builders their shared helpers for reading the inspector, editing its segment
 * and following edit mode. An edit goes through an EditTarget, which pairs the store with the
 * inspector's state and a view pointer that may be null. deferEdit() builds that target when the
 * work runs, so the work sees the state's values of that moment, and redraws happen just when the
 * view still exists.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"

namespace quorvel::InspectorSectionSupport {

bool isEditing(const SegmentInspectorView &view)
{
    return view.store().canvasMode() == EditorStore::CanvasMode::edit;
}

// Gives a copy of the asset, or nothing when the segment has no asset key or no asset in the list
// matches it.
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
    // `context` bounds the connection: Qt drops it when that object is destroyed, so `changed` may
    // capture the object itself.
    QObject::connect(&view.store(), &EditorStore::observedWrite, context,
                     [changed = std::move(changed)](const QString &field) {
                         if (field == QLatin1String("canvasMode"))
                             changed();
                     });
}

EditTarget EditTarget::of(SegmentInspectorView &view)
{
    return {view.store(), view.state(), &view};
}

bool EditTarget::commit(const QString &actionLabel, const SegmentInspectorView::TransactionBody &body) const
{
    return SegmentInspectorView::commit(m_store, m_state, m_view, actionLabel, body);
}

// Replaces just the segment model; fields derived from it keep their values and no redraw is asked
// for, unlike applyStoreSegment().
void EditTarget::readSegmentBack() const
{
    if (const std::optional<SegmentModel> fresh = m_store.segment(segmentID()))
        m_state.segment = *fresh;
}

void EditTarget::applyStoreSegment(const SegmentModel &fresh) const
{
    // The fields are refreshed before the view is told, so that controls reading them on the
    // signal get the new values.
    m_state.applyStoreSegment(fresh, m_store);
    stateDidChange();
}

void EditTarget::stateDidChange() const
{
    if (m_view)
        m_view->stateDidChange();
}

void deferEdit(SegmentInspectorView &view, std::function<void(const EditTarget &)> work)
{
    // The work holds the state, not the inspector: a commit asked for is made even when the
    // inspector goes before its turn.
    view.deferInspectorMutation([state = view.sharedState(), shown = QPointer<SegmentInspectorView>(&view),
                                 work = std::move(work)](EditorStore &store, const QUuid &) {
        // The QPointer reads null once the view is destroyed, which turns stateDidChange() on this
        // target into a no-op.
        work(EditTarget(store, *state, shown.data()));
    });
}

void readSegmentBack(SegmentInspectorView &view)
{
    EditTarget::of(view).readSegmentBack();
}

QWidget *sectionSwitch(SegmentInspectorView &view, const QString &title, std::function<bool()> isOn,
                       std::function<void(bool)> onChange, QWidget *parent)
{
    // The binding's write is left to onChange, which owns the order of its steps.
    auto *row = InspectorToggleRow::sectionToggleHeader(title, {std::move(isOn), [](bool) {}}, isEditing(view),
                                                        std::move(onChange), parent);
    QObject::connect(&view, &SegmentInspectorView::stateChanged, row, &InspectorToggleRow::refresh);
    // The view is captured by reference, so it must outlive the row.
    onCanvasModeChange(view, row, [row, &view] { row->setEnabled(isEditing(view)); });
    return row;
}

} // namespace quorvel::InspectorSectionSupport
