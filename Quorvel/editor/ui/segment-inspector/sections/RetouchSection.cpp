/*
 * Shows one card for each retouch effect of a segment and keeps the cards, the view's state and
 * the store in step. The rows in the state's beautyFilterEditors are the working copy: edits
 * change them first, commitBeautyFilters() writes the whole list to the store, and the state
 * change that follows runs refresh(). Automatic retouch runs through InspectorMediaRuns and
 * returns to finishAutoRetouch(), possibly after the inspector has moved to another segment.
 * Showing and hiding the section also switches the face condition of the retouch tip.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/RetouchSection.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWriteBack.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/tips/TipStore.h"
#include "shared/ui-kit/TextStyles.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

using EffectType = BeautyFilterModel::BeautyEffectType;

// The order here is the order of the menu. refresh() closes the add button at five rows, the
// length of this list, so a new type needs that limit changed as well.
const EffectType retouchTypes[] = {EffectType::skinSmoothing, EffectType::skinToneCorrection, EffectType::eyeBagReduction,
                                   EffectType::teethWhitening, EffectType::eyeBrightening};

} // namespace

RetouchSection::RetouchSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    m_header = InspectorEffectListHeader::make(this, QStringLiteral("Retouch"),
                                               QStringLiteral("Analyzes the current frame and sets adaptive retouch intensities."),
                                               QStringLiteral("sparkles"), QStringLiteral("Add Effect"),
                                               QStringLiteral("segment-inspector-beauty-filters-clear-all"));
    connect(m_header.autoButton, &QPushButton::clicked, this, [this] {
        autoRetouch();
        TipStore::shared().invalidate(BeautyFiltersTip::tip(), TipInvalidationReason::actionPerformed);
    });
    // Each action carries its type as an integer, which refresh() reads to disable the types that
    // already have a row.
    for (EffectType type : retouchTypes)
        m_header.menu->addAction(BeautyFilterModel::displayName(type), this, [this, type] { addBeautyFilter(type); })
            ->setData(int(type));
    connect(m_header.clearAll, &QPushButton::clicked, this, [this] { clearBeautyFilters(); });
    layout->addLayout(m_header.row);
    // Where the inspector shows the confirmation of its effects: here, the no-face note.
    m_message = InspectorEffectCard::footnote(this);
    m_message->setObjectName(QStringLiteral("effectsAppliedMessage"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    auto *cards = new QVBoxLayout;
    cards->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addLayout(cards);
    m_cards = std::make_unique<InspectorEffectCardList>(cards);
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    refresh();
}

// The pointer leads into the state's own list, so writes through it change the row itself. It must
// not be kept across an append, a removal or a clear.
BeautyFilterEditor *RetouchSection::editor(const QUuid &id)
{
    return editorWithID(m_view.state().beautyFilterEditors, id);
}

// A type can have one row at most; asking for it again returns without a commit. The fresh id ties
// the new row to its card.
void RetouchSection::addBeautyFilter(EffectType type)
{
    QList<BeautyFilterEditor> &rows = m_view.state().beautyFilterEditors;
    for (const BeautyFilterEditor &row : rows)
        if (row.type == type)
            return;
    rows.append({QUuid::createUuid(), type, BeautyFilterModel::defaultIntensity(type)});
    commitBeautyFilters();
}

void RetouchSection::clearBeautyFilters()
{
    // With no rows there is nothing to clear, and returning here avoids an empty store edit.
    if (m_view.state().beautyFilterEditors.isEmpty())
        return;
    m_view.state().beautyFilterEditors.clear();
    commitBeautyFilters();
}

void RetouchSection::removeBeautyFilter(const QUuid &id)
{
    m_view.state().beautyFilterEditors.removeIf([&id](const BeautyFilterEditor &row) { return row.id == id; });
    commitBeautyFilters();
}

// Called for every slider move, so it changes the state and redraws but leaves the store alone.
// The slider's release commits the final value.
void RetouchSection::setBeautyFilterIntensity(double intensity, const QUuid &id)
{
    if (BeautyFilterEditor *row = editor(id)) {
        row->intensity = intensity;
        refresh();
    }
}

void RetouchSection::resetBeautyFilter(const QUuid &id)
{
    BeautyFilterEditor *row = editor(id);
    if (!row)
        return;
    row->intensity = BeautyFilterModel::defaultIntensity(row->type);
    commitBeautyFilters();
}

// Sends the complete list in row order, without the row ids, so adding, removing and changing an
// effect all use the same write.
void RetouchSection::commitBeautyFilters()
{
    QList<BeautyFilterModel> filters;
    for (const BeautyFilterEditor &row : m_view.state().beautyFilterEditors)
        filters.append(BeautyFilterModel{row.type, row.intensity});
    // The state's copy of the segment takes the new filters only if the store accepted them. The
    // change is announced in either case.
    if (m_view.commitStoreEdit(
            [&](EditorStore &store, const QUuid &id) { store.segmentEdits().updateBeautyFilters(id, filters); }))
        m_view.state().segment.beautyFilters = filters;
    m_view.stateDidChange();
}

RetouchSection::~RetouchSection()
{
    setFaceTipShown(false);
}

void RetouchSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. They are ignored, so only showing or hiding the section within the application
    // changes the tip.
    if (!event->spontaneous())
        setFaceTipShown(true);
}

void RetouchSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        setFaceTipShown(false);
}

// A missing asset key, an asset that is not in the list and one whose face status is still unknown
// all count as no face.
bool RetouchSection::segmentAssetContainsFace() const
{
    const std::optional<QUuid> &key = m_view.state().segment.assetKey;
    if (!key)
        return false;
    for (const AssetModel &asset : m_view.store().assetList().assets())
        if (asset.assetKey == *key)
            return asset.containsFace.value_or(false);
    return false;
}

// The section on screen tells the retouch tip that a face is selected, and its going (also with
// the inspector, whose state is gone by then) takes back what it said; a segment without a known
// face writes nothing.
void RetouchSection::setFaceTipShown(bool shown)
{
    // The asset is looked up only when showing. The destructor passes false and so never reaches
    // m_view. The flag also ensures that a section which never set the condition does not clear
    // it.
    if (shown == m_setsFaceTip || (shown && !segmentAssetContainsFace()))
        return;
    m_setsFaceTip = shown;
    BeautyFiltersTip::faceSegmentSelected.set(shown);
}

// Picks the middle of the clip: 2 to 6 gives 4. A reversed pair such as 5 and 3 is treated as
// empty and gives 5.
double RetouchSection::autoRetouchSampleTime(double clipStart, double clipEnd)
{
    const double end = clipEnd > clipStart ? clipEnd : clipStart;
    const double middle = (clipStart + end) / 2;
    // A NaN, infinite or negative middle is refused. Clip points -4 and 2 would give -1, so the
    // result falls back to the clip start if that is positive and otherwise to 0.
    if (std::isfinite(middle) && middle >= 0)
        return middle;
    return clipStart > 0 ? clipStart : 0;
}

void RetouchSection::autoRetouch()
{
    SegmentInspectorState &state = m_view.state();
    if (state.isAutoRetouching)
        return;
    const QUuid segmentID = state.segment.id;
    // Set and announced before the run starts, so the button is already disabled and the progress
    // visible while it works. The test above turns away a second run in the meantime.
    state.isAutoRetouching = true;
    m_view.stateDidChange();
    // The callback holds a plain this, so the QPointer passed along with it is what can tell the
    // run whether the section still exists.
    InspectorMediaRuns::of(m_view.store())
        .autoRetouch(segmentID, state.segment.type, state.segment.assetKey, state.segment.cropRect,
                     autoRetouchSampleTime(state.clipStart, state.clipEnd), QPointer<QObject>(this),
                     [this, segmentID](const std::optional<QList<BeautyFilterModel>> &result) {
                         finishAutoRetouch(result, segmentID);
                     });
}

void RetouchSection::finishAutoRetouch(const std::optional<QList<BeautyFilterModel>> &result, const QUuid &segmentID)
{
    SegmentInspectorState &state = m_view.state();
    // The run already stored the result on its segment.
    if (result && state.segment.id == segmentID)
        state.segment.beautyFilters = *result;
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    // No value means that no face was found and leads to the note, with the rows left as they are.
    // An empty list is still a result and replaces the rows.
    if (result)
        state.beautyFilterEditors = BeautyFilterEditor::fromFilters(*result);
    else
        CaptionConfirmations::of(m_view).show(CaptionConfirmations::Kind::effects, noFaceMessage);
    state.isAutoRetouching = false;
    m_view.stateDidChange();
}

InspectorEffectCard *RetouchSection::makeCard(const BeautyFilterEditor &row)
{
    // The handlers capture the row's id and not its index, because removing a row shifts the ones
    // after it.
    const QUuid id = row.id;
    auto *name = new QLabel(BeautyFilterModel::displayName(row.type));
    name->setFont(textStyleFont(name->font(), TextStyle::body, QFont::Medium));
    auto *card = new InspectorEffectCard(id, name, QStringLiteral("Remove this retouch effect"), this);
    // With the card as context, the connection ends when the card is deleted, even though the
    // section lives on.
    connect(card->removeButton(), &QToolButton::clicked, card, [this, id] { removeBeautyFilter(id); });
    connect(card->resetButton(), &QPushButton::clicked, card, [this, id] { resetBeautyFilter(id); });
    card->slider()->onMove = [this, id](double value) { setBeautyFilterIntensity(value, id); };
    card->slider()->onRelease = [this] { commitBeautyFilters(); };
    return card;
}

void RetouchSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_header.autoButton->setEnabled(editing && !state.isAutoRetouching);
    m_header.progress->setVisible(state.isAutoRetouching);
    m_header.add->setEnabled(editing && state.beautyFilterEditors.size() <= 4);
    for (QAction *action : m_header.menu->actions()) {
        bool present = false;
        for (const BeautyFilterEditor &row : state.beautyFilterEditors)
            present = present || int(row.type) == action->data().toInt();
        action->setEnabled(!present);
    }
    m_header.clearAll->setVisible(!state.beautyFilterEditors.isEmpty());
    m_header.clearAll->setEnabled(editing);
    m_message->setVisible(state.effectsAppliedMessage.has_value());
    m_message->setText(state.effectsAppliedMessage.value_or(QString()));
    // The cards must be matched to the rows before the loop below, which pairs card i with row i
    // and would otherwise read the wrong row or run past the list.
    m_cards->sync(editorIDs(state.beautyFilterEditors), false,
                  [this](qsizetype i) { return makeCard(m_view.state().beautyFilterEditors[i]); });
    for (qsizetype i = 0; i < cards().size(); ++i) {
        cards()[i]->slider()->showValue(state.beautyFilterEditors[i].intensity);
        cards()[i]->valueLabel()->setText(formatFixed(state.beautyFilterEditors[i].intensity, 2));
    }
}

} // namespace quorvel
