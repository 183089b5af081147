/*
 * Keeps a list of filter rows in the view's local state, shows one card for each and writes the
 * list to the store as a whole. Adding, removing, retyping and resetting go straight to
 * commitVideoFilters(), while slider moves only refresh the section and leave the commit to the
 * release. Automatic tuning runs elsewhere and reports back to finishAutoTune(), which takes over
 * the filters without another commit. Rows are found by id, since their positions shift when one
 * is removed. refresh() brings the cards in line with the rows before it fills in any values.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/VideoFiltersSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/SystemColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using FilterType = VideoFilterModel::FilterType;

// Shown when a vignette row has no second value. It is for display only: the row stays without one
// until the softness slider is moved.
constexpr double vignetteSoftnessDefault = 0.6;

// The new id is what ties the row to its card. The value starts at the type's neutral setting.
VideoFilterEditor defaultFilterEditor(FilterType type)
{
    return {QUuid::createUuid(), type, VideoFilterModel::neutralValue(type), VideoFilterModel::defaultSecondaryValue(type)};
}

} // namespace

VideoFiltersSection::VideoFiltersSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);

    m_header = InspectorEffectListHeader::make(this, QStringLiteral("Filters"),
                                               QStringLiteral("Conservative one-tap enhancement for social media"),
                                               QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("Add Filter"),
                                               QStringLiteral("segment-inspector-video-filters-clear-all"));
    connect(m_header.autoButton, &QPushButton::clicked, this, [this] { autoTuneVideoFilters(); });
    // The menu offers each type however often it is already used; two rows of one type stay apart
    // by their ids.
    for (FilterType type : VideoFilterModel::allTypes())
        m_header.menu->addAction(VideoFilterModel::displayName(type), this, [this, type] { addVideoFilter(type); });
    connect(m_header.clearAll, &QPushButton::clicked, this, [this] { clearVideoFilters(); });
    layout->addLayout(m_header.row);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    InspectorRows::setCaptionFont(m_error);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_error->setPalette(red);
    layout->addWidget(m_error);

    auto *cards = new QVBoxLayout;
    cards->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addLayout(cards);
    m_cards = std::make_unique<InspectorEffectCardList>(cards);

    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    refresh();
}

VideoFilterEditor *VideoFiltersSection::editor(const QUuid &id)
{
    return editorWithID(m_view.state().videoFilterEditors, id);
}

void VideoFiltersSection::addVideoFilter(FilterType type)
{
    m_view.state().videoFilterEditors.append(defaultFilterEditor(type));
    commitVideoFilters();
}

void VideoFiltersSection::clearVideoFilters()
{
    // An empty list returns early, so clearing twice does not write a second edit.
    if (m_view.state().videoFilterEditors.isEmpty())
        return;
    m_view.state().videoFilterEditors.clear();
    commitVideoFilters();
}

void VideoFiltersSection::removeVideoFilter(const QUuid &id)
{
    m_view.state().videoFilterEditors.removeIf([&id](const VideoFilterEditor &row) { return row.id == id; });
    commitVideoFilters();
}

void VideoFiltersSection::setVideoFilterType(FilterType type, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        // Ranges differ between types, so the old numbers are not kept but replaced by the new
        // type's starting values. Only the values of the fresh editor are used; its id is dropped
        // and the row keeps its own, and with it its place in the list.
        const VideoFilterEditor fresh = defaultFilterEditor(type);
        row->type = type;
        row->value = fresh.value;
        row->secondaryValue = fresh.secondaryValue;
    }
    commitVideoFilters();
}

void VideoFiltersSection::setVideoFilterValue(double value, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        // Called for each slider move, so it redraws this section only and does not commit. The
        // release commits the value that was set last.
        row->value = value;
        refresh();
    }
}

void VideoFiltersSection::setVideoFilterSecondaryValue(double value, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        row->secondaryValue = value;
        refresh();
    }
}

void VideoFiltersSection::resetVideoFilter(const QUuid &id)
{
    VideoFilterEditor *row = editor(id);
    if (!row)
        return;
    row->value = VideoFilterModel::neutralValue(row->type);
    row->secondaryValue = VideoFilterModel::defaultSecondaryValue(row->type);
    commitVideoFilters();
}

void VideoFiltersSection::commitVideoFilters()
{
    // The filters keep the order of the rows, and the row ids are left out because they serve the
    // inspector alone. An empty list is written too; that is how clearing reaches the store.
    QList<VideoFilterModel> filters;
    for (const VideoFilterEditor &row : m_view.state().videoFilterEditors)
        filters.append(VideoFilterModel{row.type, row.value, row.secondaryValue});
    m_view.commit(QStringLiteral("Update Video Filters"), [filters](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentFilters(filters, id);
    });
    // The local segment is brought in line with the edit before the change is announced, so
    // listeners do not read the former filters.
    m_view.state().segment.filters = filters;
    m_view.stateDidChange();
}

void VideoFiltersSection::autoTuneVideoFilters()
{
    SegmentInspectorState &state = m_view.state();
    // The flag admits one run at a time: a second click during a run ends here.
    if (state.segment.type != AssetModelType::video || state.isAutoTuningVideoFilters)
        return;
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (!asset) {
        state.autoTuneVideoFiltersMessage = autoTuneMissingAssetMessage;
        state.autoTuneVideoFiltersIsError = true;
        m_view.stateDidChange();
        return;
    }
    // Set and announced before the run starts, so the button is disabled and the progress shown
    // from the beginning, and a message left by an earlier run disappears.
    state.isAutoTuningVideoFilters = true;
    state.autoTuneVideoFiltersMessage.reset();
    state.autoTuneVideoFiltersIsError = false;
    m_view.stateDidChange();
    // Copied now because the inspector may show another segment by the time the run ends;
    // finishAutoTune() compares against this id.
    const QUuid segmentID = state.segment.id;
    InspectorMediaRuns::of(m_view.store())
        .autoTune(*asset, state.clipStart, state.clipEnd, segmentID, state.segment.cropRect, QPointer<QObject>(this),
                  [this, segmentID](const std::optional<QList<VideoFilterModel>> &filters) {
                      finishAutoTune(filters, segmentID);
                  });
}

void VideoFiltersSection::finishAutoTune(const std::optional<QList<VideoFilterModel>> &filters, const QUuid &segmentID)
{
    // Two checks guard two things. The local segment takes the filters whenever its id matches,
    // but the rows, the message and the running flag change only while that segment is still the
    // inspector's active target.
    SegmentInspectorState &state = m_view.state();
    // The run already wrote the filters to its segment in the store.
    if (filters && state.segment.id == segmentID)
        state.segment.filters = *filters;
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    state.isAutoTuningVideoFilters = false;
    // No value means that the run failed: the rows stay as they were and the error is shown. A
    // list that is present but empty counts as success and leaves no rows.
    if (filters) {
        state.videoFilterEditors = VideoFilterEditor::fromFilters(*filters);
        state.autoTuneVideoFiltersMessage.reset();
        state.autoTuneVideoFiltersIsError = false;
    } else {
        state.autoTuneVideoFiltersMessage = autoTuneFrameReadMessage;
        state.autoTuneVideoFiltersIsError = true;
    }
    m_view.stateDidChange();
}

InspectorEffectCard *VideoFiltersSection::makeCard(const VideoFilterEditor &row)
{
    // The handlers below capture the id and not the position. If the first of two rows is removed,
    // the second moves from 1 to 0, yet its card still reaches the right row.
    const QUuid id = row.id;
    auto *picker = new QComboBox;
    // The type travels as an integer in the item data and is cast back when picked, so the handler
    // does not depend on the order of the items.
    for (FilterType type : VideoFilterModel::allTypes())
        picker->addItem(VideoFilterModel::displayName(type), int(type));
    picker->setCurrentIndex(picker->findData(int(row.type)));
    auto *card = new InspectorEffectCard(id, picker, QStringLiteral("Remove this filter"), this);
    // The card is the context object, so the connection ends with the card.
    connect(picker, &QComboBox::activated, card, [this, picker, id](int index) {
        setVideoFilterType(FilterType(picker->itemData(index).toInt()), id);
    });
    connect(card->removeButton(), &QToolButton::clicked, card, [this, id] { removeVideoFilter(id); });
    connect(card->resetButton(), &QPushButton::clicked, card, [this, id] { resetVideoFilter(id); });
    // The range and the extra controls are chosen from the type at build time, and refresh() sets
    // only values. A row whose type changes therefore needs a new card.
    const auto [lower, upper] = VideoFilterModel::valueRange(row.type);
    card->slider()->setRange(lower, upper);
    card->slider()->onMove = [this, id](double value) { setVideoFilterValue(value, id); };
    card->slider()->onRelease = [this] { commitVideoFilters(); };
    if (row.type == FilterType::vignette) {
        auto *softness = new InspectorRangeSlider(0.1, 1.0, card);
        // refresh() finds the slider and its text by these object names, and takes the presence of
        // the slider as the sign of a vignette card.
        softness->setObjectName(QStringLiteral("softness"));
        softness->onMove = [this, id](double value) { setVideoFilterSecondaryValue(value, id); };
        softness->onRelease = [this] { commitVideoFilters(); };
        card->body()->addWidget(softness);
        auto *softnessText = InspectorEffectCard::footnote(card);
        softnessText->setObjectName(QStringLiteral("softnessText"));
        card->body()->addWidget(softnessText);
    }
    if (row.type == FilterType::blur) {
        auto *help = InspectorEffectCard::footnote(card);
        help->setText(QStringLiteral("Higher values increase Gaussian blur radius. Useful for background defocus shots."));
        help->setWordWrap(true);
        card->body()->addWidget(help);
    }
    return card;
}

void VideoFiltersSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_header.autoButton->setEnabled(editing && !state.isAutoTuningVideoFilters
                                    && state.segment.type == AssetModelType::video);
    m_header.progress->setVisible(state.isAutoTuningVideoFilters);
    m_header.add->setEnabled(editing);
    m_header.clearAll->setVisible(!state.videoFilterEditors.isEmpty());
    m_header.clearAll->setEnabled(editing);
    // Both parts are needed: a message without the error flag stays hidden.
    const bool showsError = state.autoTuneVideoFiltersIsError && state.autoTuneVideoFiltersMessage;
    m_error->setVisible(showsError);
    m_error->setText(state.autoTuneVideoFiltersMessage.value_or(QString()));

    QList<FilterType> types;
    for (const VideoFilterEditor &row : state.videoFilterEditors)
        types.append(row.type);
    // A retyped row keeps its id, so the ids alone would not reveal the change. If a blur row
    // becomes a vignette row, the ids are equal but the types differ, and the flag passes this on
    // to the card list.
    const bool newTypes = types != m_cardTypes;
    m_cardTypes = types;
    m_cards->sync(editorIDs(state.videoFilterEditors), newTypes,
                  [this](qsizetype i) { return makeCard(m_view.state().videoFilterEditors[i]); });
    // Relies on the sync above having left one card per row in the same order, because the same
    // index is used for both lists.
    for (qsizetype i = 0; i < cards().size(); ++i) {
        const VideoFilterEditor &row = state.videoFilterEditors[i];
        InspectorEffectCard *card = cards()[i];
        card->slider()->showValue(row.value);
        card->valueLabel()->setText(formatFixed(row.value, 2));
        if (auto *softness = card->findChild<InspectorRangeSlider *>(QStringLiteral("softness"))) {
            const double shown = row.secondaryValue.value_or(vignetteSoftnessDefault);
            softness->showValue(shown);
            card->findChild<QLabel *>(QStringLiteral("softnessText"))
                ->setText(QStringLiteral("Softness: ") + formatFixed(shown, 2));
        }
    }
}

} // namespace quorvel
