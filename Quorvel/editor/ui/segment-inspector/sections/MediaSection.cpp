/*
 * Builds the inspector rows of a media segment and carries their edits to the store. The controls
 * read and write the view's one shared SegmentInspectorState. A commit method then clamps those
 * values, hands them to the store and announces the change, and the stateChanged signal leads back
 * to refresh(), which redraws the rows. Dragging the clip bar takes a shorter path: each move
 * changes the state and the clip rows alone, and the store is written once at the end of the drag.
 * The picker and preview windows have no parent widget, so the section tracks them and releases
 * them itself.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"

#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/AssetPickerPanelCoordinator.h"
#include "Quorvel/editor/ui/segment-inspector/controls/ClippingBar.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFlowRow.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorLinkText.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/ScreenCentring.h"
#include "shared/ui-kit/SegmentedControl.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/PresentMainWindow.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace ClipRangeRules {

// The result is at least 0.01 whatever comes in. Clip points 5 and 3 give -2, which is raised to 0
// and then to 0.01, and a difference that is NaN or infinite ends at 0.01 too.
double clipLength(double clipStart, double clipEnd)
{
    const double length = clipEnd - clipStart;
    return std::max(std::isfinite(length) ? std::max(length, 0.0) : 0.0, minimumClipLength);
}

// An unknown asset length arrives as 0, and NaN also fails the test, so both take the fallback.
// With both clip points at 4 the bound is 4.01, which keeps the scale's end past the clip's start.
double barUpperBound(double assetDuration, double clipStart, double clipEnd)
{
    if (assetDuration > 0)
        return assetDuration;
    return std::max(clipEnd, clipStart + minimumClipLength);
}

std::pair<double, double> fieldRange(double assetDuration, double clipStart, double clipEnd)
{
    // The upper limit may exceed the asset, so a clip point already stored beyond its end still
    // lies within the field's range: an asset of 10 s with clip out at 12 gives 0 to 12.
    if (std::isfinite(assetDuration) && assetDuration > 0)
        return {0, std::max({assetDuration, clipEnd, clipStart + minimumClipLength})};
    return {0, unknownAssetFieldLimit};
}

// A clip from 2 to 5 in an asset of 12 s reads "Duration: 3.00s out of 12.00s (25.0%)". Without a
// known asset length the text stops after the clip's own length.
QString summaryText(double clipStart, double clipEnd, double assetDuration)
{
    const double length = std::max(clipEnd - clipStart, 0.0);
    QString text = QStringLiteral("Duration: ") + formatFixed(length, 2) + QStringLiteral("s");
    // Written as a negation so that a NaN duration leaves here as well; a plain "<= 0" would let
    // it through to the division.
    if (!(assetDuration > 0))
        return text;
    // A clip longer than its asset is shown as 100%, not more.
    double percent = std::min(length / assetDuration * 100, 100.0);
    // std::max and std::min return their first argument when it is NaN, so a NaN clip point
    // travels through both calls above to here. The negated test catches it and shows 0%.
    if (!(percent >= 0))
        percent = 0;
    return text + QStringLiteral(" out of ") + formatFixed(assetDuration, 2) + QStringLiteral("s (")
           + formatFixed(percent, 1) + QStringLiteral("%)");
}

// The order matters: clip out is measured from the clip in that was just clamped, and the duration
// is divided by a speed that can no longer be 0. Input of -1, 0 and speed 0 becomes clip in 0,
// clip out 0.01, speed 0.01 and a duration of 1 s.
Timing committed(double clipStart, double clipEnd, double speed)
{
    Timing timing;
    // NaN needs its own test, because std::max(NaN, 0.0) compares false and hands the NaN back.
    timing.clipStart = std::isnan(clipStart) ? 0 : std::max(clipStart, 0.0);
    timing.clipEnd = std::isnan(clipEnd) ? timing.clipStart + minimumClipLength
                                         : std::max(timing.clipStart + minimumClipLength, clipEnd);
    timing.speed = std::isnan(speed) ? minimumSpeed : std::max(speed, minimumSpeed);
    timing.durationSeconds = std::max((timing.clipEnd - timing.clipStart) / timing.speed, 0.0);
    return timing;
}

// Only the lower end is clamped. The slider's limit of 2 is not repeated here, so a larger volume
// in the state would pass unchanged.
double committedVolume(double volume)
{
    return volume >= 0 ? volume : 0;
}

} // namespace ClipRangeRules

namespace {

constexpr QSize mediaPreviewSize{720, 540};
constexpr QSize assetPickerPanelSize{900, 600};
// A clip point's field with its unit "s".
constexpr int clipFieldStackWidth = 76;

// In a fixed-width font all digits are equally wide, so the values do not jitter sideways while a
// drag changes them.
QFont mediaValueFont(const QWidget *widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    Q_UNUSED(widget);
    return font;
}

QLabel *mediaValueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // track and file names come from outside
    label->setFont(mediaValueFont(label));
    label->setPalette(InspectorRows::secondaryTextPalette(label));
    return label;
}

// A value that takes the rest of its row and wraps there, so a narrow pane shows it whole.
QLabel *wrappingValueLabel(QWidget *parent)
{
    QLabel *label = mediaValueLabel(parent);
    label->setWordWrap(true);
    return label;
}

// The layout is returned without a parent. The caller has to pass it to addLayout or setLayout,
// which takes ownership; otherwise it leaks.
QHBoxLayout *mediaRowLayout()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(InspectorMetrics::rowSpacing);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

MediaSection::MediaSection(SegmentInspectorView &view, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("mediaSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::mediaSectionSpacing);
    layout->addWidget(InspectorRows::captionLabel(title, this));
    layout->addWidget(assetRow());

    // The slider closures below keep this reference, so they work on the view's own state and not
    // on a copy. That is why the commit methods take no value and read the state instead.
    SegmentInspectorState &state = view.state();
    auto *trackRow = mediaRowLayout();
    trackRow->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Track"), InspectorMetrics::labelWidth, this));
    m_track = wrappingValueLabel(this);
    trackRow->addWidget(m_track, 1);
    layout->addLayout(trackRow);

    auto *timelineRow = mediaRowLayout();
    timelineRow->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Timeline"), InspectorMetrics::labelWidth, this));
    m_timeline = wrappingValueLabel(this);
    timelineRow->addWidget(m_timeline, 1);
    layout->addLayout(timelineRow);

    InspectorSliderRow::Config volume;
    volume.title = QStringLiteral("Volume");
    volume.value = {[&state] { return state.segmentVolume; }, [&state](double v) { state.segmentVolume = v; }};
    volume.lower = 0;
    volume.upper = 2;
    volume.step = 0.05;
    volume.suffix = QString();
    volume.fractionDigits = 2;
    volume.canaryTarget = InspectorCanaryTargetID::volumeValueField;
    // The start of an edit writes nothing; only its end commits. A slider drag therefore becomes
    // one store edit instead of one for each step.
    volume.onEditingChanged = [this](bool editing) {
        if (!editing)
            commitVolume();
    };
    volume.onCommit = [this] { commitVolume(); };
    m_volume = new InspectorSliderRow(std::move(volume), this);
    layout->addWidget(m_volume);

    InspectorSliderRow::Config speed;
    speed.title = QStringLiteral("Speed");
    speed.value = {[&state] { return state.playbackSpeed; }, [&state](double v) { state.playbackSpeed = v; }};
    // The slider's lower limit is stricter than the commit's: committed() raises a speed only to
    // 0.01, so a speed of 0.05 already in the state would survive a timing commit.
    speed.lower = 0.1;
    speed.upper = 20;
    speed.step = 0.05;
    speed.suffix = QStringLiteral("x");
    speed.fractionDigits = 2;
    speed.canaryTarget = InspectorCanaryTargetID::speedValueField;
    speed.onEditingChanged = [this](bool editing) {
        if (!editing)
            commitTiming();
    };
    speed.onCommit = [this] { commitTiming(); };
    m_speed = new InspectorSliderRow(std::move(speed), this);
    layout->addWidget(m_speed);

    layout->addWidget(clipBlock());
    // This has to follow the creation of all rows, since refresh() uses their pointers without a
    // null test. The direct call fills the rows now instead of at the next change, and naming this
    // as context ends the connection with the section.
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    refresh();
}

// Both windows are created with a null parent, so Qt's parent-child cleanup would not reach them.
// The QPointer members are already null if a window was deleted earlier.
MediaSection::~MediaSection()
{
    // The preview window and the picker belong to this inspector and go with it.
    if (m_previewWindow)
        m_previewWindow->deleteLater();
    closeAssetPicker();
}

void MediaSection::presentAssetPicker()
{
    // The id is taken now because the pick arrives later, when the view may be showing another
    // segment.
    const QUuid segmentID = m_view.segmentID();
    auto coordinator = std::make_shared<SimpleAssetPickerCoordinator>();
    // The coordinator is shared with the testing hook and the picker view and may outlive this
    // section, so its callbacks hold a QPointer and do nothing once the section is gone.
    const QPointer<MediaSection> self(this);
    coordinator->onSelect = [self, segmentID](const AssetModel &asset) {
        if (!self)
            return;
        // The flag is cleared before the target test, so it also goes down when the pick is then
        // refused because the inspector has moved on.
        self->m_view.setAssetPickerPresentedForTesting(false);
        if (self->m_view.isActiveInspectorTarget(segmentID))
            self->applySelectedAsset(asset, segmentID);
    };
    coordinator->onCancel = [self] {
        if (self)
            self->m_view.setAssetPickerPresentedForTesting(false);
    };
    // The hook keeps the coordinator alive for as long as it may pick.
    const std::shared_ptr<SegmentInspectorView::TestingHook> &hook = m_view.testingHook();
    auto armHook = [&] {
        if (hook)
            hook->triggerSelectAssetFromPicker = [coordinator](const AssetModel &asset) {
                coordinator->assetPickerDidSelect(asset);
            };
    };
    // In a test run with a hook no window is built: the flag goes up, the hook receives the
    // coordinator and the method ends, leaving the pick to triggerSelectAssetFromPicker.
    if (hook && LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests"))) {
        m_view.setAssetPickerPresentedForTesting(true);
        armHook();
        return;
    }
    // A picker from an earlier call is removed first. The member holds just one panel, and
    // overwriting it would leave the older window open with nobody to release it.
    closeAssetPicker();
    auto *panel = new QWidget(nullptr, Qt::Window | Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel->setWindowTitle(QStringLiteral("Select Asset"));
    panel->setFixedSize(assetPickerPanelSize);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AssetPickerModalView(m_view.store(), coordinator, m_view.state().segment.type, nullptr, panel));
    coordinator->setPanel(panel);
    m_assetPickerPanel = panel;
    centreOnScreen(*panel);
    presentMainWindow(*panel);
    armHook();
}

void MediaSection::closeAssetPicker()
{
    if (!m_assetPickerPanel)
        return;
    // The member is cleared before the panel is hidden. deleteLater frees the panel only back in
    // the event loop, and until then assetPickerPanel() should not return a window that is on its
    // way out.
    QWidget *panel = m_assetPickerPanel;
    m_assetPickerPanel = nullptr;
    // Hidden, not closed: the inspector's teardown is not the user's cancel.
    panel->hide();
    panel->deleteLater();
}

// Replaces the asset in the store first and then loads the changed segment back into the
// inspector.
void MediaSection::applySelectedAsset(const AssetModel &asset, const QUuid &segmentID)
{
    EditorStore &store = m_view.store();
    const std::optional<SegmentModel> current = store.segment(segmentID);
    // Nothing is edited when the segment no longer exists, already uses this asset, or is of
    // another type, so a video segment cannot be given an audio asset.
    if (!current || current->assetKey == asset.assetKey || asset.type != current->type)
        return;
    store.edit(
        QStringLiteral("Update Asset"), {segmentID},
        [&](EditorTransaction &transaction) { store.segmentEdits().replaceSegmentAsset(asset.assetKey, segmentID, transaction); },
        EditorStore::PlaybackOnEdit::keep);
    // The copy in current dates from before the edit, so the segment is fetched again. The id test
    // keeps this segment's values from being loaded over another one that the inspector may show
    // by now.
    const std::optional<SegmentModel> fresh = store.segment(segmentID);
    if (fresh && m_view.segmentID() == segmentID)
        m_view.applyStoreSegment(*fresh);
}

// Both variants are built once and stay in the row; refresh() shows one and hides the other
// depending on the asset path.
QWidget *MediaSection::assetRow()
{
    // The row label, then either "Not linked" or the name with the swap icon beside it.
    auto *row = new QWidget(this);
    auto *layout = mediaRowLayout();
    row->setLayout(layout);
    layout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Asset"), InspectorMetrics::labelWidth, row));
    m_notLinked = mediaValueLabel(row);
    m_notLinked->setText(QStringLiteral("Not linked"));
    m_notLinked->setWordWrap(true);
    layout->addWidget(m_notLinked, 1);

    m_linkedRow = new QWidget(row);
    auto *linked = new QHBoxLayout(m_linkedRow);
    linked->setContentsMargins(0, 0, 0, 0);
    linked->setSpacing(6);
    m_assetName = new InspectorLinkText(2, m_linkedRow);
    m_assetName->setFont(mediaValueFont(m_assetName));
    m_assetName->setRestingColour(
        InspectorRows::primaryTextPalette(m_assetName).color(QPalette::Active, QPalette::WindowText));
    hoverTooltip(m_assetName, QStringLiteral("Click to preview asset"));
    connect(m_assetName, &InspectorLinkText::clicked, this, [this] { previewLinkedAsset(); });
    linked->addWidget(m_assetName);
    m_swap = new QToolButton(m_linkedRow);
    // The circling arrows at 13 points in the secondary colour, the accent under the pointer.
    m_swap->setText(symbolGlyph(QStringLiteral("arrow.triangle.2.circlepath")));
    m_swap->setAccessibleName(QStringLiteral("Change asset"));
    hoverTooltip(m_swap, QStringLiteral("Change asset"));
    QFont swapFont = m_swap->font();
    swapFont.setPixelSize(int(13));
    m_swap->setFont(swapFont);
    QPalette swapInk = InspectorRows::secondaryTextPalette(m_swap);
    // A tool button paints its text with ButtonText, while the secondary colour is held under
    // WindowText, so it is copied across for each of the three colour groups.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        swapInk.setColor(group, QPalette::ButtonText, swapInk.color(group, QPalette::WindowText));
    m_swap->setPalette(swapInk);
    m_swap->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         " QToolButton:hover { color: %1; }")
                              .arg(SystemColors::accent().name()));
    connect(m_swap, &QToolButton::clicked, this, [this] { presentAssetPicker(); });
    linked->addWidget(m_swap);
    // A short name keeps the icon beside it; a long one shrinks onto its two lines first.
    linked->addStretch(1);
    layout->addWidget(m_linkedRow, 1);
    return row;
}

QWidget *MediaSection::clipBlock()
{
    SegmentInspectorState &state = m_view.state();
    auto *block = new QWidget(this);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = mediaRowLayout();
    header->addWidget(InspectorRows::captionLabel(QStringLiteral("Clipping"), block));
    header->addStretch(1);
    // The type is read once, while the block is built. For other segments m_dragMode and
    // m_dragModes stay null, which is why refresh() and dragModeSegment() test for that.
    if (state.segment.type == AssetModelType::video || state.segment.type == AssetModelType::audio) {
        // A small segmented control, 132 wide: the segments side by side, one of them selected.
        auto *control = new SegmentedControl(block);
        m_dragMode = control;
        m_dragMode->setFixedWidth(132);
        m_dragModes = control->group();
        const std::pair<QString, EditorStore::DragMode> options[] = {{QStringLiteral("Clip"), EditorStore::DragMode::clip},
                                                                     {QStringLiteral("Speed"), EditorStore::DragMode::speed}};
        for (const auto &[title, mode] : options) {
            // The mode's integer value serves as the button's id. The same number comes back
            // through idClicked and is used to find the button again in refresh().
            QPushButton *segment = control->addSegment(title, int(mode));
            QFont font = segment->font();
            font.setPixelSize(int(11));
            segment->setFont(font);
        }
        connect(m_dragModes, &QButtonGroup::idClicked, this, [this](int mode) { setTrimDragMode(mode); });
        header->addWidget(m_dragMode);
    }
    layout->addLayout(header);

    const InspectorNumberFormatter formatter = InspectorNumberFormatter::withFractionDigits(2);
    // The pointer to member lets one lambda build both fields: it selects clipStart or clipEnd in
    // the shared state for reading and for writing.
    auto clipField = [&](ClipFocusField focus, InspectorCanaryTargetID canary, double SegmentInspectorState::*field) {
        NumericMiniField::Config config;
        config.value = {[&state, field] { return state.*field; }, [&state, field](double v) { state.*field = v; }};
        config.formatter = formatter;
        const auto range = ClipRangeRules::fieldRange(linkedAssetDuration(), state.clipStart, state.clipEnd);
        config.lower = range.first;
        config.upper = range.second;
        config.onCommit = [this] { commitTiming(); };
        // Both fields share m_focusedClipField, which holds the number of one field or nothing, so
        // the two can never be marked as focused together.
        config.externalFocus = NumericMiniField::ExternalFocus{
            {[this] { return m_focusedClipField; }, [this](std::optional<int> v) { m_focusedClipField = v; }}, int(focus)};
        config.canaryTarget = canary;
        auto *field_ = new NumericMiniField(std::move(config), block);
        field_->setAlignment(Qt::AlignRight);
        return field_;
    };
    auto *inOut = mediaRowLayout();
    inOut->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Clip"), InspectorMetrics::labelWidth, block));
    // In and out side by side, or one under the other where the pane is too narrow for both.
    auto *fields = new QWidget(block);
    auto *flow = new InspectorFlowRow(InspectorMetrics::rowSpacing, InspectorMetrics::rowSpacing / 2, fields);
    auto addField = [&](const QString &label, NumericMiniField *field) {
        auto *pair = new QWidget(fields);
        auto *pairRow = mediaRowLayout();
        pair->setLayout(pairRow);
        pairRow->addWidget(InspectorRows::inspectorLabel(label, 60, pair));
        // The field and its unit in a stack of their own width, at its trailing edge.
        auto *stack = new QWidget(pair);
        stack->setFixedWidth(clipFieldStackWidth);
        auto *group = new QHBoxLayout(stack);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(InspectorMetrics::fieldSuffixSpacing);
        group->addStretch(1);
        field->setParent(stack);
        group->addWidget(field);
        group->addWidget(InspectorRows::unitLabel(QStringLiteral("s"), stack));
        pairRow->addWidget(stack);
        flow->addWidget(pair);
    };
    m_clipIn = clipField(clipIn, InspectorCanaryTargetID::clipInField, &SegmentInspectorState::clipStart);
    m_clipOut = clipField(clipOut, InspectorCanaryTargetID::clipOutField, &SegmentInspectorState::clipEnd);
    addField(QStringLiteral("Clip In"), m_clipIn);
    addField(QStringLiteral("Clip Out"), m_clipOut);
    inOut->addWidget(fields, 1);
    layout->addLayout(inOut);

    auto *barRow = mediaRowLayout();
    barRow->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Clip Range"), InspectorMetrics::labelWidth, block));
    ClippingBar::Config bar;
    bar.minVisualWidth = 2;
    // The window keeps the length it had when the drag began.
    bar.onDragChanged = [this](double start) {
        const SegmentInspectorState &s = m_view.state();
        // During a drag the frozen m_dragClipLength is used; a move reported outside a drag takes
        // the present length, at least 0.01. The test of m_bar covers the time before the bar is
        // assigned, as this closure is built first.
        moveClipWindow(start, m_bar && m_bar->isDragging() ? m_dragClipLength : ClipRangeRules::clipLength(s.clipStart, s.clipEnd));
    };
    // The moves have changed only the state, so this is where the new clip window reaches the
    // store.
    bar.onDragEnded = [this] { commitTiming(); };
    // A tap on the bar takes the focus from the clip fields. The shared value is reset first, so
    // both fields find it empty when they are notified.
    bar.onTapped = [this] {
        m_focusedClipField.reset();
        m_clipIn->externalFocusDidChange();
        m_clipOut->externalFocusDidChange();
    };
    m_bar = new ClippingBar(std::move(bar), block);
    barRow->addWidget(m_bar, 1);
    layout->addLayout(barRow);

    auto *summaryRow = mediaRowLayout();
    summaryRow->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Summary"), InspectorMetrics::labelWidth, block));
    m_summary = wrappingValueLabel(block);
    summaryRow->addWidget(m_summary, 1);
    layout->addLayout(summaryRow);
    return block;
}

// Zero stands for "unknown" here: no linked asset, a duration that is not finite and a negative
// one all give 0, and the ClipRangeRules functions switch to their fallbacks on it.
double MediaSection::linkedAssetDuration() const
{
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (!asset || !std::isfinite(asset->duration))
        return 0;
    return std::max(asset->duration, 0.0);
}

void MediaSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    // A path made only of white space is empty after trimming and counts as not linked.
    const QString path = state.assetPath.trimmed();
    m_notLinked->setVisible(path.isEmpty());
    m_linkedRow->setVisible(!path.isEmpty());
    m_assetName->setFullText(path);
    m_track->setText(state.segment.trackName);
    m_volume->refresh();
    m_speed->refresh();
    if (m_dragModes) {
        // Checking the button from code does not emit idClicked, so this does not run
        // setTrimDragMode() again. A mode without a segment finds no button and leaves the
        // selection alone.
        if (QAbstractButton *selected = m_dragModes->button(int(state.trimDragMode)))
            selected->setChecked(true);
    }
    refreshClipFields();
}

// Kept apart from refresh() so that moveClipWindow() can update the clip rows and the timeline
// text on each drag step without announcing a state change.
void MediaSection::refreshClipFields()
{
    const SegmentInspectorState &state = m_view.state();
    const double assetDuration = linkedAssetDuration();
    m_clipIn->valueDidChange();
    m_clipOut->valueDidChange();
    const double length = ClipRangeRules::clipLength(state.clipStart, state.clipEnd);
    // The remembered length follows the state only between drags. While the bar is dragged it
    // stays as it was, and moveClipWindow() is given that value for each step.
    if (!m_bar->isDragging())
        m_dragClipLength = length;
    const double upper = ClipRangeRules::barUpperBound(assetDuration, state.clipStart, state.clipEnd);
    // The scale is never shorter than the window drawn on it: a clip from 0 to 8 on an asset of 5
    // s gets a scale of 8.
    m_bar->setRange(std::max(upper, length), state.clipStart, length);
    m_summary->setText(ClipRangeRules::summaryText(state.clipStart, state.clipEnd, assetDuration));
    m_timeline->setText(QStringLiteral("Start ") + formatFixed(state.targetStart, 2) + QStringLiteral("s • Duration ")
                        + formatFixed(state.durationSeconds, 2) + QStringLiteral("s"));
}

// Moves both clip points together and leaves the store alone; the caller has to follow up with
// commitTiming() for the move to last.
void MediaSection::moveClipWindow(double start, double clipLength)
{
    if (m_focusedClipField) {
        m_focusedClipField.reset();
        m_clipIn->externalFocusDidChange();
        m_clipOut->externalFocusDidChange();
    }
    SegmentInspectorState &state = m_view.state();
    // Clip in is clamped before clip out is derived from it, so the window stops at 0 with its
    // full length: start -0.5 and length 3 give 0 to 3, not 0 to 2.5.
    state.clipStart = std::max(start, 0.0);
    state.clipEnd = state.clipStart + clipLength;
    // The timeline length shrinks as the speed grows, so 3 s at speed 2 last 1.5 s. The floor of
    // 0.01 keeps a speed of 0 from dividing by zero before any commit has clamped it.
    state.durationSeconds = std::max((state.clipEnd - state.clipStart) / std::max(state.playbackSpeed, 0.01), 0.0);
    refreshClipFields();
}

void MediaSection::commitVolume()
{
    SegmentInspectorState &state = m_view.state();
    const double volume = ClipRangeRules::committedVolume(state.segmentVolume);
    // The clamped volume also goes into the state, so the slider and the store work from the same
    // number.
    state.segmentVolume = volume;
    m_view.commit(QStringLiteral("Update Volume"), [volume](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentVolume(volume, id);
    });
    InspectorSectionSupport::readSegmentBack(m_view);
    // Announced last, so that refresh() draws the state as the read-back has left it.
    m_view.stateDidChange();
}

void MediaSection::commitTiming()
{
    SegmentInspectorState &state = m_view.state();
    // Other segment types leave before anything is clamped, written or announced.
    if (state.segment.type != AssetModelType::video && state.segment.type != AssetModelType::audio)
        return;
    const ClipRangeRules::Timing timing = ClipRangeRules::committed(state.clipStart, state.clipEnd, state.playbackSpeed);
    // The clamped values enter the state before the store is asked, so even a refused write leaves
    // valid numbers in the fields.
    state.clipStart = timing.clipStart;
    state.clipEnd = timing.clipEnd;
    state.playbackSpeed = timing.speed;
    state.durationSeconds = timing.durationSeconds;
    const bool written = m_view.commitStoreEdit([&](EditorStore &store, const QUuid &id) {
        store.timing().updateSegmentTiming(id, timing.clipStart, timing.clipEnd, timing.speed);
    });
    // The store may have fitted the timing differently from the request, so its own segment is
    // read back and replaces the values set above. That happens only if the write succeeded and
    // the segment still exists.
    const std::optional<SegmentModel> fresh = m_view.store().segment(state.segment.id);
    if (written && fresh) {
        state.segment = *fresh;
        state.syncTimingState(*fresh);
    }
    // Runs after a refused write too, since the fields must then show the clamped values instead
    // of what was typed.
    m_view.stateDidChange();
}

QAbstractButton *MediaSection::dragModeSegment(SegmentDragModes::DragMode mode) const
{
    return m_dragModes ? m_dragModes->button(int(mode)) : nullptr;
}

void MediaSection::setTrimDragMode(int mode)
{
    SegmentInspectorState &state = m_view.state();
    state.trimDragMode = EditorStore::DragMode(mode);
    m_view.store().dragModes().setDragMode(state.trimDragMode, state.segment.id);
    // The mode is read back from the store, so the state holds what the store reports and not
    // merely what was clicked; refresh() then selects that segment.
    state.trimDragMode = m_view.store().dragModes().dragMode(state.segment.id);
    m_view.stateDidChange();
}

void MediaSection::previewLinkedAsset()
{
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    if (!asset)
        return;
    // The window deletes itself on closing, which turns the QPointer null. A preview that is still
    // open is reused, and one that was closed is built anew.
    const bool isNew = !m_previewWindow;
    if (isNew) {
        m_previewWindow = new QWidget(nullptr, Qt::Window);
        m_previewWindow->setAttribute(Qt::WA_DeleteOnClose);
        new QVBoxLayout(m_previewWindow);
        m_previewWindow->layout()->setContentsMargins(0, 0, 0, 0);
    }
    // New content each time, at the default size.
    QLayout *content = m_previewWindow->layout();
    // takeAt only detaches an item from the layout, so the widget and its item are deleted
    // separately. The old player is gone before the new one is created.
    while (QLayoutItem *item = content->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    content->addWidget(new AssetPlayerView(asset->playbackFileURL(), asset->type, m_previewWindow));
    m_previewWindow->setWindowTitle(asset->displayFileName());
    m_previewWindow->resize(mediaPreviewSize);
    // A new window opens in the middle of the screen; a reused one stays where it is.
    if (isNew)
        centreOnScreen(*m_previewWindow);
    presentMainWindow(*m_previewWindow);
}

} // namespace quorvel
