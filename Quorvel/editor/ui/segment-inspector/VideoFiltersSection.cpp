/*
 * Shows and edits the list of video filters on the inspected segment, one card per filter. The
 * rows in the view's state are the source of truth: user actions change a row, refresh() brings
 * the cards in line with the rows, and commitVideoFilters() writes the whole list to the segment
 * as one edit. Slider drags change just the rows until the release commits them. Auto-tuning takes
 * a separate path, where a media run works out the filters and finishAutoTune() takes the result
 * into the state.
 */
#include "Quorvel/editor/ui/segment-inspector/VideoFiltersSection.h"

#include "Quorvel/editor/ui/segment-inspector/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/SegmentInspectorView.h"
#include "platform/foundation/NumberFormat.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

using FilterType = VideoFilterModel::FilterType;

// Shown when a vignette row carries no secondary value.
constexpr double vignetteSoftnessDefault = 0.6;

QProgressBar *busyIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy mode, without a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 16);
    return bar;
}

// A new row starts at the type's neutral value and gets its own id, so two filters of the same
// type remain separate rows.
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

    auto *header = new QHBoxLayout;
    header->setSpacing(InspectorMetrics::rowSpacing);
    header->addWidget(InspectorRows::captionLabel(QStringLiteral("Filters"), this));
    header->addStretch(1);
    m_auto = new QPushButton(QStringLiteral("Auto"), this);
    m_auto->setToolTip(QStringLiteral("Conservative one-tap enhancement for social media"));
    connect(m_auto, &QPushButton::clicked, this, [this] { autoTuneVideoFilters(); });
    header->addWidget(m_auto);
    m_progress = busyIndicator(this);
    header->addWidget(m_progress);
    m_add = new QToolButton(this);
    m_add->setText(QStringLiteral("Add Filter"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setFixedWidth(InspectorMetrics::filterHeaderLeadingWidth);
    m_menu = new QMenu(m_add);
    // The menu and the card pickers are both filled from allTypes(), so a new type appears in both
    // without a change here.
    for (FilterType type : VideoFilterModel::allTypes())
        m_menu->addAction(VideoFilterModel::displayName(type), this, [this, type] { addVideoFilter(type); });
    m_add->setMenu(m_menu);
    header->addWidget(m_add);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), this);
    m_clearAll->setObjectName(QStringLiteral("segment-inspector-video-filters-clear-all"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] { clearVideoFilters(); });
    header->addWidget(m_clearAll);
    layout->addLayout(header);

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(255, 69, 58));
    m_error->setPalette(red);
    layout->addWidget(m_error);

    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(InspectorMetrics::sectionSpacing);
    layout->addLayout(m_cardsLayout);

    // Using this section as context ends the connection with it; the view may live longer and go
    // on emitting.
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    refresh();
}

// Returns a pointer into the state's list, or null for an unknown id. It is valid until the list
// is changed, so callers use it at once and do not keep it across an append, a removal or a
// commit.
VideoFilterEditor *VideoFiltersSection::editor(const QUuid &id)
{
    for (VideoFilterEditor &row : m_view.state().videoFilterEditors)
        if (row.id == id)
            return &row;
    return nullptr;
}

void VideoFiltersSection::addVideoFilter(FilterType type)
{
    m_view.state().videoFilterEditors.append(defaultFilterEditor(type));
    commitVideoFilters();
}

void VideoFiltersSection::clearVideoFilters()
{
    // Without rows there is nothing to clear, and returning early avoids committing an edit that
    // changes nothing.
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

// The row keeps its id and place, but both values restart from the new type's defaults, because
// ranges differ between types and an old value may make no sense in the new one. The id of the
// temporary row is not used.
void VideoFiltersSection::setVideoFilterType(FilterType type, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        const VideoFilterEditor fresh = defaultFilterEditor(type);
        row->type = type;
        row->value = fresh.value;
        row->secondaryValue = fresh.secondaryValue;
    }
    commitVideoFilters();
}

// Called for each slider step, so it updates the row and the display but commits nothing. A drag
// through 0.2, 0.35 and 0.5 changes the row three times, and the release commits 0.5 once.
void VideoFiltersSection::setVideoFilterValue(double value, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        row->value = value;
        refresh();
    }
}

// Same split between drag and release as the main value, for the softness slider of a vignette
// card.
void VideoFiltersSection::setVideoFilterSecondaryValue(double value, const QUuid &id)
{
    if (VideoFilterEditor *row = editor(id)) {
        row->secondaryValue = value;
        refresh();
    }
}

// Restores the main and the secondary value for the row's present type and commits at once, since
// a button press has no drag to wait for.
void VideoFiltersSection::resetVideoFilter(const QUuid &id)
{
    VideoFilterEditor *row = editor(id);
    if (!row)
        return;
    row->value = VideoFilterModel::neutralValue(row->type);
    row->secondaryValue = VideoFilterModel::defaultSecondaryValue(row->type);
    commitVideoFilters();
}

// The full list is written on each commit, not just the changed row, and row ids are left out
// because they exist for the editor alone. An empty list therefore removes the segment's filters.
void VideoFiltersSection::commitVideoFilters()
{
    QList<VideoFilterModel> filters;
    for (const VideoFilterEditor &row : m_view.state().videoFilterEditors)
        filters.append(VideoFilterModel{row.type, row.value, row.secondaryValue});
    // The lambda captures its own copy of the list, so later changes to the rows cannot alter this
    // edit.
    m_view.commit(QStringLiteral("Update Video Filters"), [filters](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentFilters(filters, id);
    });
    // The view's copy of the segment gets the same list as the transaction, keeping rows, segment
    // copy and stored edit in agreement before listeners are told.
    m_view.state().segment.filters = filters;
    m_view.stateDidChange();
}

void VideoFiltersSection::autoTuneVideoFilters()
{
    SegmentInspectorState &state = m_view.state();
    // Covers calls that do not come through the button, whose enabled state follows similar
    // conditions. A second start during a run is ignored.
    if (state.segment.type != AssetModelType::video || state.isAutoTuningVideoFilters)
        return;
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (!asset) {
        // Without a linked asset there are no frames to analyse, so the message is set and the
        // busy flag stays off.
        state.autoTuneVideoFiltersMessage = autoTuneMissingAssetMessage;
        state.autoTuneVideoFiltersIsError = true;
        m_view.stateDidChange();
        return;
    }
    // Set before the run starts, so the button is already blocked and the old message gone while
    // it works, and a result that arrived at once would still clear the flag afterwards.
    state.isAutoTuningVideoFilters = true;
    state.autoTuneVideoFiltersMessage.reset();
    state.autoTuneVideoFiltersIsError = false;
    m_view.stateDidChange();
    // The id is fixed now because another segment may be selected by the time the result arrives;
    // finishAutoTune() compares against it.
    const QUuid segmentID = state.segment.id;
    // The callback captures a bare this. The QPointer passed with it becomes null when the section
    // is destroyed, which the bare pointer cannot show.
    InspectorMediaRuns::of(m_view.store())
        .autoTune(*asset, state.clipStart, state.clipEnd, segmentID, state.segment.cropRect, QPointer<QObject>(this),
                  [this, segmentID](const std::optional<QList<VideoFilterModel>> &filters) {
                      finishAutoTune(filters, segmentID);
                  });
}

void VideoFiltersSection::finishAutoTune(const std::optional<QList<VideoFilterModel>> &filters, const QUuid &segmentID)
{
    SegmentInspectorState &state = m_view.state();
    // The run already wrote the filters to its segment in the store.
    if (filters && state.segment.id == segmentID)
        state.segment.filters = *filters;
    // The rows, message and busy flag belong to whatever the inspector shows now, so a result for
    // another segment must not touch them.
    if (!m_view.isActiveInspectorTarget(segmentID))
        return;
    state.isAutoTuningVideoFilters = false;
    // No value means the run failed. An empty list is a success: it leaves no rows and shows no
    // error.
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

// Handlers capture the row's id and not the row, since the list behind it can change while the
// card exists. The card is their context object, so deleting it also ends its connections.
InspectorEffectCard *VideoFiltersSection::makeCard(const VideoFilterEditor &row)
{
    const QUuid id = row.id;
    auto *picker = new QComboBox;
    for (FilterType type : VideoFilterModel::allTypes())
        picker->addItem(VideoFilterModel::displayName(type), int(type));
    // Does not trigger the handler below: activated is emitted for a choice by the user, not for
    // an index set from code.
    picker->setCurrentIndex(picker->findData(int(row.type)));
    auto *card = new InspectorEffectCard(id, picker, QStringLiteral("Remove this filter"), this);
    connect(picker, &QComboBox::activated, card, [this, picker, id](int index) {
        setVideoFilterType(FilterType(picker->itemData(index).toInt()), id);
    });
    connect(card->removeButton(), &QToolButton::clicked, card, [this, id] { removeVideoFilter(id); });
    connect(card->resetButton(), &QPushButton::clicked, card, [this, id] { resetVideoFilter(id); });
    const auto [lower, upper] = VideoFilterModel::valueRange(row.type);
    // The range depends on the type, for example differing between filters with and without
    // negative values, so it is set before refresh() shows a value.
    card->slider()->setRange(lower, upper);
    card->slider()->onMove = [this, id](double value) { setVideoFilterValue(value, id); };
    card->slider()->onRelease = [this] { commitVideoFilters(); };
    if (row.type == FilterType::vignette) {
        auto *softness = new InspectorRangeSlider(0.1, 1.0, card);
        // The object name is the link to refresh(), which finds this slider and its text by name;
        // renaming one side alone would leave the softness display without updates.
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

// Cards and ids are filled side by side in row order, so the same index means the same filter in
// both lists and in the state. refresh() depends on this.
void VideoFiltersSection::rebuildCards()
{
    for (InspectorEffectCard *card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    m_cardIDs.clear();
    for (const VideoFilterEditor &row : m_view.state().videoFilterEditors) {
        InspectorEffectCard *card = makeCard(row);
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
        m_cardIDs.append(row.id);
    }
}

// Brings the widgets in line with the state and can be called at any time. Cards are kept when
// ids, order and types still match, so a slider survives the refreshes its own drag causes;
// recreating it would break the drag.
void VideoFiltersSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_auto->setEnabled(editing && !state.isAutoTuningVideoFilters && state.segment.type == AssetModelType::video);
    m_progress->setVisible(state.isAutoTuningVideoFilters);
    m_add->setEnabled(editing);
    m_clearAll->setVisible(!state.videoFilterEditors.isEmpty());
    m_clearAll->setEnabled(editing);
    // The label needs both the error flag and a message; a message alone stays hidden.
    const bool showsError = state.autoTuneVideoFiltersIsError && state.autoTuneVideoFiltersMessage;
    m_error->setVisible(showsError);
    m_error->setText(state.autoTuneVideoFiltersMessage.value_or(QString()));

    QList<QUuid> ids;
    bool sameTypes = true;
    for (qsizetype i = 0; i < state.videoFilterEditors.size(); ++i) {
        ids.append(state.videoFilterEditors[i].id);
        // There can be more rows than cards, for instance just after an append. The extra rows
        // have no card to compare, and the differing id lists below already force a rebuild.
        if (i < m_cards.size()) {
            // Reads the type from the card's picker, relying on the title widget being the first
            // item in the title row.
            const auto *picker = qobject_cast<QComboBox *>(m_cards[i]->titleRow()->itemAt(0)->widget());
            sameTypes = sameTypes && picker && picker->currentData().toInt() == int(state.videoFilterEditors[i].type);
        }
    }
    if (ids != m_cardIDs || !sameTypes)
        rebuildCards();
    // At this point there is one card per row in the same order, so the card index is valid for
    // the rows too.
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const VideoFilterEditor &row = state.videoFilterEditors[i];
        InspectorEffectCard *card = m_cards[i];
        card->slider()->showValue(row.value);
        card->valueLabel()->setText(formatFixed(row.value, 2));
        if (auto *softness = card->findChild<InspectorRangeSlider *>(QStringLiteral("softness"))) {
            // The default of 0.6 is just displayed. The row's secondary value stays unset until
            // the slider is moved, and a commit before that passes it on unset.
            const double shown = row.secondaryValue.value_or(vignetteSoftnessDefault);
            softness->showValue(shown);
            // Used without a null check because makeCard() creates the text together with the
            // slider found above.
            card->findChild<QLabel *>(QStringLiteral("softnessText"))
                ->setText(QStringLiteral("Softness: ") + formatFixed(shown, 2));
        }
    }
}

} // namespace quorvel
