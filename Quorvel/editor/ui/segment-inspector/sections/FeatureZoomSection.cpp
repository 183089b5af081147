/*
 * Edits a clip's zoom through working values in the inspector's state, which become stored fields
 * only on a commit. Duration edits, speed changes, editor drags and switching off commit; the
 * frame choice, the locks and switching on change the working values alone. A commit first checks
 * that the stored zoom is still the one last read, then clamps, picks rectangle form, level form
 * or none, and writes all six fields together. Refreshing redraws from the state and also detects
 * a changed speed, so the remembered speed must be set before any change that should not commit.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ZoomPanEditorView.h"
#include "shared/ui-kit/SegmentedControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace {

// The order matches the speed buttons' labels, because a button's index is used to look up its
// velocity here.
constexpr ZoomVelocity zoomVelocities[] = {ZoomVelocity::linear, ZoomVelocity::quadratic, ZoomVelocity::easeInOut};

// A segmented control of these segments, `width` points in all.
QWidget *zoomSegments(const QStringList &labels, int width, QList<QPushButton *> &buttons, QWidget *parent)
{
    auto *control = new SegmentedControl(parent);
    control->setFixedWidth(width);
    for (const QString &label : labels) {
        // The list's size before appending serves as the segment's number, so the list must come
        // in empty for the numbers to start at 0.
        QPushButton *button = control->addSegment(label, int(buttons.size()));
        QFont font = button->font();
        font.setPixelSize(int(11));
        button->setFont(font);
        buttons.append(button);
    }
    return control;
}

QWidget *zoomRow(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::rowSpacing);
    if (!label.isEmpty())
        layout->addWidget(InspectorRows::inspectorLabel(label, InspectorMetrics::labelWidth, row));
    control->setParent(row);
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

// Without a stored source end, the end follows from the length and speed: a start of 2, a duration
// of 4 and a speed of 1.5 give 8. The small floor stops a zero or negative speed from putting the
// end of a clip with positive length at or before its start.
double zoomClipEndSeconds(const SegmentModel &segment)
{
    return segment.sourceEnd ? *segment.sourceEnd : segment.sourceStart + segment.duration * std::max(segment.speed, 0.000001);
}

} // namespace

FeatureZoomSection::FeatureZoomSection(SegmentInspectorView &view, InspectorStillLoader::Source stillSource,
                                       QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_stillSource(std::move(stillSource))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    SegmentInspectorState &state = view.state();
    layout->addWidget(InspectorSectionSupport::sectionSwitch(
        view, QStringLiteral("ZoomPan"), [&state] { return state.zoomEnabled; },
        [this](bool on) { featureZoomToggleChanged(on); }, this));
    m_note = new QLabel(zeroDurationNote, this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setPalette(InspectorRows::secondaryTextPalette(m_note));
    InspectorRows::setCaptionFont(m_note);
    layout->addWidget(m_note);

    m_controls = new QWidget(this);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(InspectorMetrics::sectionSpacing);
    // The row must exist before the first refresh, which uses it without a null test.
    m_duration = makeDurationRow();
    controls->addWidget(m_duration);

    QWidget *velocity = zoomSegments({QStringLiteral("Linear"), QStringLiteral("Quadratic"), QStringLiteral("Ease In/Out")},
                                     220, m_velocityButtons, m_controls);
    controls->addWidget(zoomRow(QStringLiteral("Speed"), velocity, m_controls));
    // These handlers listen to clicks, which setChecked does not emit, so the refresh can check
    // buttons without starting them. The speed handler has no commit of its own; the refresh
    // notices the new speed and defers one.
    for (int i = 0; i < m_velocityButtons.size(); ++i)
        connect(m_velocityButtons[i], &QPushButton::clicked, this, [this, i] {
            m_view.state().zoomVelocitySelection = zoomVelocities[i];
            refresh();
        });
    QWidget *frames = zoomSegments({QStringLiteral("Start"), QStringLiteral("End")}, 120, m_frameButtons, m_controls);
    controls->addWidget(zoomRow(QStringLiteral("Editing"), frames, m_controls));
    for (int i = 0; i < m_frameButtons.size(); ++i)
        connect(m_frameButtons[i], &QPushButton::clicked, this, [this, i] {
            m_view.state().zoomPanActiveFrame = i == 0 ? ZoomPanActiveFrame::start : ZoomPanActiveFrame::end;
            refresh();
        });

    auto *locks = new QWidget(m_controls);
    auto *locksLayout = new QHBoxLayout(locks);
    locksLayout->setContentsMargins(0, 0, 0, 0);
    locksLayout->setSpacing(InspectorMetrics::rowSpacing);
    // Mini switches with their labels in the caption size.
    m_aspectLock = new InspectorSwitch(locks);
    m_aspectLock->setText(QStringLiteral("Aspect Lock"));
    m_centerLock = new InspectorSwitch(locks);
    m_centerLock->setText(QStringLiteral("Center Lock"));
    for (QCheckBox *lock : {m_aspectLock, m_centerLock}) {
        QFont font = lock->font();
        font.setPixelSize(int(10));
        font.setWeight(QFont::Normal);
        lock->setFont(font);
        locksLayout->addWidget(lock);
    }
    locksLayout->addStretch(1);
    controls->addWidget(locks);
    connect(m_aspectLock, &QCheckBox::toggled, this, [this](bool on) {
        m_view.state().zoomPanAspectLocked = on;
        refresh();
    });
    connect(m_centerLock, &QCheckBox::toggled, this, [this](bool on) {
        m_view.state().zoomPanCenterLocked = on;
        refresh();
    });
    layout->addWidget(m_controls);

    // Taken over before the first refresh; otherwise opening a segment with another speed would
    // look like a change and commit.
    m_shownVelocity = int(state.zoomVelocitySelection);
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    refresh();
}

// Negative, infinite and NaN lengths become 0. A NaN result would also never equal the remembered
// bound, so each refresh would try to replace the row.
double FeatureZoomSection::durationUpperBound() const
{
    const double duration = m_view.state().segment.duration;
    return std::isfinite(duration) ? std::max(duration, 0.0) : 0.0;
}

InspectorSliderRow *FeatureZoomSection::makeDurationRow()
{
    SegmentInspectorState &state = m_view.state();
    InspectorSliderRow::Config duration;
    duration.title = QStringLiteral("Duration");
    // Shows no more than the clip's length without altering the state: an 8 s zoom on a 5 s clip
    // reads 5, and the stored value changes only at a commit.
    duration.value = {[&state] { return std::min(state.segment.duration, state.zoomDurationSeconds); },
                      [&state](double v) { state.zoomDurationSeconds = v; }};
    duration.lower = 0;
    duration.upper = durationUpperBound();
    duration.suffix = QStringLiteral("s");
    duration.fractionDigits = 2;
    // Values set during a drag go to the state alone; the commit comes when editing ends, so one
    // drag does not fill the history with steps.
    duration.onEditingChanged = [this](bool editing) {
        if (!editing)
            commitFeatureZoom();
    };
    duration.onCommit = [this] { commitFeatureZoom(); };
    // Remembered so that the refresh can tell when the clip's length has moved away from this
    // row's range.
    m_durationRowUpper = duration.upper;
    return new InspectorSliderRow(std::move(duration), m_controls);
}

void FeatureZoomSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const SegmentModel &segment = state.segment;
    const bool hasLength = segment.duration > 0;
    // Stored rectangles keep the controls visible at a zoom duration of 0, so the duration can be
    // raised again. A clip with length but neither a duration nor rectangles shows neither the
    // controls nor the note.
    const bool showsControls = hasLength && (state.zoomDurationSeconds > 0 || segment.hasZoomRects());
    m_note->setVisible(!hasLength);
    m_controls->setVisible(showsControls);
    // The slider spans the clip as it is now: a trim elsewhere gives it a new range, though not
    // under a drag or while its number is being typed.
    if (durationUpperBound() != m_durationRowUpper && !m_duration->slider()->isSliderDown()
        && !m_duration->field()->isFieldFocused()) {
        InspectorSliderRow *replaced = m_duration;
        m_duration = makeDurationRow();
        // The layout hands back the old layout item, which the caller must delete; the old row
        // itself is deleted later, because this refresh may have started in one of its callbacks.
        // If a drag or typing blocks the swap, the bounds still differ and a later refresh makes
        // it.
        delete m_controls->layout()->replaceWidget(replaced, m_duration);
        replaced->hide();
        replaced->deleteLater();
    }
    m_duration->refresh();
    for (int i = 0; i < m_velocityButtons.size(); ++i)
        m_velocityButtons[i]->setChecked(zoomVelocities[i] == state.zoomVelocitySelection);
    m_frameButtons[0]->setChecked(state.zoomPanActiveFrame == ZoomPanActiveFrame::start);
    m_frameButtons[1]->setChecked(state.zoomPanActiveFrame == ZoomPanActiveFrame::end);
    {
        // The locks report through toggled, which setChecked also emits. Without the blockers
        // their handlers would call refresh again from inside this one.
        const QSignalBlocker blockAspect(m_aspectLock);
        const QSignalBlocker blockCenter(m_centerLock);
        m_aspectLock->setChecked(state.zoomPanAspectLocked);
        m_centerLock->setChecked(state.zoomPanCenterLocked);
    }
    const ZoomPanEditorView::Values values{state.zoomPanStartRect,    state.zoomPanEndRect,
                                           state.zoomPanActiveFrame,  state.zoomPanAspectLocked,
                                           state.zoomPanCenterLocked, segment.sourceStart,
                                           zoomClipEndSeconds(segment)};
    const std::optional<AssetModel> asset = InspectorSectionSupport::linkedAsset(m_view);
    // The asset's key is kept as a property on the editor. Another key gives a new editor, hidden
    // controls or a missing asset remove it, and in the remaining case the existing editor just
    // takes the new values.
    if (showsControls && asset && (!m_editor || m_editor->property("assetKey").toUuid() != asset->assetKey)) {
        if (m_editor) {
            m_editor->hide();
            m_editor->deleteLater();
        }
        m_editor = new ZoomPanEditorView(
            *asset, values,
            [self = QPointer<FeatureZoomSection>(this)](const SegmentCropRect &start, const SegmentCropRect &end) {
                if (self)
                    self->applyZoomPanEditorCommit(start, end);
            },
            m_stillSource, m_controls);
        m_editor->setProperty("assetKey", asset->assetKey);
        m_editor->setFixedHeight(editorHeight);
        m_controls->layout()->addWidget(m_editor);
    } else if ((!showsControls || !asset) && m_editor) {
        // Not deleted at once: this may run inside the editor's own mouse handler.
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    } else if (m_editor) {
        m_editor->updateValues(values);
    }
    if (showsControls)
        velocityDidChange();
    else
        m_shownVelocity = int(state.zoomVelocitySelection);
}

void FeatureZoomSection::velocityDidChange()
{
    const int velocity = int(m_view.state().zoomVelocitySelection);
    if (velocity == m_shownVelocity)
        return;
    // Updated before the edit is deferred, so that further refreshes before it runs do not queue a
    // second commit.
    m_shownVelocity = velocity;
    InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitFeatureZoom(target); });
}

void FeatureZoomSection::featureZoomToggleChanged(bool on)
{
    m_view.state().zoomEnabled = on;
    m_view.stateDidChange();
    InspectorSectionSupport::deferEdit(m_view, [self = QPointer(this), on](const EditTarget &target) {
        // The call below resets the speed to linear and reports a state change. Noting linear
        // first stops the refresh from taking that reset for a user's choice, which would store a
        // zoom merely on switching on.
        if (self)
            self->m_shownVelocity = int(ZoomVelocity::linear);
        setFeatureZoomEnabled(target, on);
    });
}

void FeatureZoomSection::setFeatureZoomEnabled(bool on)
{
    m_shownVelocity = int(ZoomVelocity::linear);
    setFeatureZoomEnabled(EditTarget::of(m_view), on);
}

void FeatureZoomSection::setFeatureZoomEnabled(const EditTarget &target, bool on)
{
    SegmentInspectorState &state = target.state();
    // On prepares a zoom over the whole clip between two whole frames; off clears it. The working
    // zoom changes only: on stores nothing until the first commit, off commits at once.
    state.zoomDurationSeconds = on ? state.segment.duration : 0;
    state.zoomLevelStart = 1;
    state.zoomLevelEnd = 1;
    state.zoomVelocitySelection = ZoomVelocity::linear;
    state.zoomPanStartRect = SegmentCropRect::full();
    state.zoomPanEndRect = SegmentCropRect::full();
    // Both frames are whole at this point, so this flag alone makes the first commit after
    // switching on use rectangle form.
    state.zoomPanUsesExplicitRectMode = on;
    if (on) {
        state.zoomPanActiveFrame = ZoomPanActiveFrame::end;
        state.zoomPanAspectLocked = true;
        state.zoomPanCenterLocked = true;
        // A clip without length cannot hold a zoom, so the switch falls back to off.
        state.zoomEnabled = state.zoomDurationSeconds > 0;
        target.stateDidChange();
        return;
    }
    state.zoomEnabled = false;
    // Duration 0, whole frames and the cleared flags match neither form, so this commit empties
    // all six fields, unless the stored zoom has changed elsewhere.
    commitFeatureZoom(target);
}

void FeatureZoomSection::clampFeatureZoomState()
{
    clampFeatureZoomState(m_view.state());
}

// A zoom of 8 s on a 5 s clip becomes 5 and a NaN duration becomes 0. Levels are held between 1
// and 5, so 7 becomes 5, and NaN becomes 1, meaning no magnification.
void FeatureZoomSection::clampFeatureZoomState(SegmentInspectorState &state)
{
    const double seconds = std::isnan(state.zoomDurationSeconds) ? 0 : std::max(state.zoomDurationSeconds, 0.0);
    state.zoomDurationSeconds = std::min(state.segment.duration, seconds);
    auto level = [](double value) { return std::isnan(value) ? 1.0 : std::clamp(value, 1.0, maximumLevel); };
    state.zoomLevelStart = level(state.zoomLevelStart);
    state.zoomLevelEnd = level(state.zoomLevelEnd);
}

// Compares stored fields with stored fields, never with the working values, so an edit in progress
// does not count as a difference.
bool FeatureZoomSection::featureZoomFieldsEqual(const SegmentModel &a, const SegmentModel &b)
{
    return a.zoomDuration == b.zoomDuration && a.zoomRectStart == b.zoomRectStart && a.zoomRectEnd == b.zoomRectEnd
           && a.zoomLevelStart == b.zoomLevelStart && a.zoomLevelEnd == b.zoomLevelEnd
           && a.zoomVelocity == b.zoomVelocity;
}

void FeatureZoomSection::commitFeatureZoom()
{
    commitFeatureZoom(EditTarget::of(m_view));
}

void FeatureZoomSection::commitFeatureZoom(const EditTarget &target)
{
    SegmentInspectorState &state = target.state();
    // The state's segment is the copy last read from the store. If its zoom fields no longer
    // match, the working values rest on old data: the store's version replaces them, a toast says
    // so and nothing is written. A segment that the store does not return skips this test.
    const std::optional<SegmentModel> stored = target.store().segment(target.segmentID());
    if (stored && !featureZoomFieldsEqual(*stored, state.segment)) {
        target.applyStoreSegment(*stored);
        target.store().toasts().show(updatedElsewhereToast, 2.5);
        return;
    }
    clampFeatureZoomState(state);
    // One cropped frame is enough for rectangle form; two whole frames need both the explicit flag
    // and the enabled switch. Level form is the fallback for a positive duration, and with neither
    // the zoom is removed.
    const bool rectForm = !state.zoomPanStartRect.isFullFrame() || !state.zoomPanEndRect.isFullFrame()
                          || (state.zoomPanUsesExplicitRectMode && state.zoomEnabled);
    const bool levelForm = !rectForm && state.zoomDurationSeconds > 0;
    // Copied into locals so that the edit captures plain values and does not depend on the state.
    const double duration = state.zoomDurationSeconds;
    const ZoomVelocity velocity = state.zoomVelocitySelection;
    const SegmentCropRect start = state.zoomPanStartRect;
    const SegmentCropRect end = state.zoomPanEndRect;
    const double levelStart = state.zoomLevelStart;
    const double levelEnd = state.zoomLevelEnd;
    target.commit(QStringLiteral("Update Feature Zoom"), [=](EditorTransaction &transaction, const QUuid &id) {
        transaction.updateSegment(id, [&](SegmentModel &segment) {
            // Emptying all six fields first means a change of form leaves nothing behind from the
            // other one, so levels and rectangles are never stored together by this commit.
            segment.zoomDuration.reset();
            segment.zoomVelocity.reset();
            segment.zoomLevelStart.reset();
            segment.zoomLevelEnd.reset();
            segment.zoomRectStart.reset();
            segment.zoomRectEnd.reset();
            if (rectForm) {
                // A rectangle zoom of zero length keeps its frames but stores no duration.
                if (duration > 0)
                    segment.zoomDuration = duration;
                segment.zoomVelocity = velocity;
                segment.zoomRectStart = start;
                segment.zoomRectEnd = end;
            } else if (levelForm) {
                segment.zoomDuration = duration;
                segment.zoomVelocity = velocity;
                segment.zoomLevelStart = levelStart;
                segment.zoomLevelEnd = levelEnd;
            }
        });
    });
    // Records the form just written, so that the next commit starts from the same one. With
    // neither form the switch goes off too.
    state.zoomPanUsesExplicitRectMode = rectForm;
    state.zoomEnabled = rectForm || levelForm;
    // The next commit compares the state's segment with the store, so that copy has to be current
    // again after this write.
    target.readSegmentBack();
    target.stateDidChange();
}

// Commits straight away, without a timer. Setting the explicit flag keeps rectangle form for an
// enabled zoom even when the user drags both frames back to the whole picture.
void FeatureZoomSection::applyZoomPanEditorCommit(const SegmentCropRect &start, const SegmentCropRect &end)
{
    SegmentInspectorState &state = m_view.state();
    state.zoomPanStartRect = start;
    state.zoomPanEndRect = end;
    state.zoomPanUsesExplicitRectMode = true;
    commitFeatureZoom();
}

} // namespace quorvel
