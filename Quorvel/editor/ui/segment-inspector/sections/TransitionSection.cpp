/*
 * Shows and edits the transition that leads out of a segment, and warns when playback would ignore
 * it. The switch, the picker and the length change the view's local state, and commitTransition()
 * turns that state into one store edit, then reads the segment back and announces the change.
 * refresh() is the meeting point: state changes, published tracks and canvas mode changes all run
 * it, and it also detects a changed type and queues its commit. It therefore has to record what it
 * has shown, or each run would queue another commit.
 */
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSectionSupport.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineTransitions.h"
#include "shared/ui-kit/SystemColors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel {

using InspectorSectionSupport::EditTarget;

namespace {

// Writes only while debug logging is on for this category. The callers build the message before
// that check, so it should stay cheap to build.
void transitionDiagnostic(const QString &message)
{
    using FeatureFlags::Developer::Logging::Category;
    if (FeatureFlags::Developer::isDebugLoggingEnabled(Category::inspectorDiag, false))
        LoggingService::write(LoggingService::LogLevel::debug, SegmentInspectorView::toggleDiagnosticsCategory, message);
}

QString transitionFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

TransitionSection::TransitionSection(SegmentInspectorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(InspectorMetrics::sectionSpacing);
    SegmentInspectorState &state = view.state();
    layout->addWidget(InspectorSectionSupport::sectionSwitch(
        view, QStringLiteral("Transition"), [&state] { return state.transitionEnabled; },
        [this](bool on) { toggleTransition(on); }, this));

    // The note, the type row and the length share this container, so a single setVisible() in
    // refresh() hides them all when the switch is off.
    m_controls = new QWidget(this);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(InspectorMetrics::sectionSpacing);
    m_note = new QLabel(inactiveNote, m_controls);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(0, 2, 0, 2);
    InspectorRows::setCaptionFont(m_note);
    QPalette red = m_note->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_note->setPalette(red);
    controls->addWidget(m_note);

    auto *typeRow = new QWidget(m_controls);
    auto *typeLayout = new QHBoxLayout(typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(InspectorMetrics::rowSpacing);
    typeLayout->addWidget(InspectorRows::inspectorLabel(QStringLiteral("Type"), InspectorMetrics::labelWidth, typeRow));
    m_picker = new QComboBox(typeRow);
    m_picker->setAccessibleName(QStringLiteral("Transition Type"));
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    typeLayout->addWidget(m_picker, 1);
    controls->addWidget(typeRow);
    // activated comes from the user's choice only, not from the rebuild in refresh(). The name is
    // copied out first because refresh() clears the picker's items. No commit is asked for here:
    // refresh() sees that the name differs from the one last shown and queues it.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString name = m_picker->itemData(index).toString();
        if (name.isEmpty())
            return;
        m_view.state().transitionName = name;
        refresh();
    });

    InspectorSliderRow::Config duration;
    duration.title = QStringLiteral("Duration");
    duration.value = {[&state] { return state.transitionDuration; }, [&state](double v) { state.transitionDuration = v; }};
    duration.lower = 0.1;
    duration.upper = 2.0;
    duration.suffix = QStringLiteral("s");
    duration.fractionDigits = 2;
    // While the slider is dragged only the local state follows; the release writes the length
    // once.
    duration.onEditingChanged = [this](bool editing) {
        if (!editing)
            commitTransition();
    };
    duration.onCommit = [this] { commitTransition(); };
    m_duration = new InspectorSliderRow(std::move(duration), m_controls);
    controls->addWidget(m_duration);
    layout->addWidget(m_controls);

    // Both are taken from the current state so that the first refresh() finds no rename and
    // opening the section commits nothing.
    m_shownName = state.transitionName;
    m_typeRowShown = state.transitionEnabled;
    connect(&view, &SegmentInspectorView::stateChanged, this, [this] { refresh(); });
    // The note depends on the next clip of the track as well, and that clip can change without any
    // change to this segment's state, so newly published tracks need a refresh of their own.
    connect(&view.store(), &EditorStore::tracksPublished, this, [this] { refresh(); });
    InspectorSectionSupport::onCanvasModeChange(view, this, [this] { refresh(); });
    refresh();
}

// Finds the segment by id in its track and tests it against its direct successor. With clips A, B
// and C in order, A is tested with B and B with C, while C has no successor and is never inactive.
// A segment that is missing from its track also gives false. The segment passed in is tested, not
// its copy in the track, so the answer follows the caller's version of the transition.
bool TransitionSection::isTransitionInactive(const SegmentModel &segment, const EditorStore &store)
{
    if (segment.type != AssetModelType::video || !segment.transition)
        return false;
    for (const TrackRowModel &track : store.tracks()) {
        if (track.trackName != segment.trackName)
            continue;
        // Timeline order: clips starting together follow their ids, as playback pairs them.
        QList<SegmentModel> ordered = track.segments;
        sortSegmentsForTimeline(ordered);
        for (qsizetype index = 0; index < ordered.size(); ++index)
            if (ordered[index].id == segment.id)
                return index + 1 < ordered.size() && !TimelineHelpers::canTransition(segment, ordered[index + 1]);
        return false;
    }
    return false;
}

void TransitionSection::refresh()
{
    const SegmentInspectorState &state = m_view.state();
    const bool editing = InspectorSectionSupport::isEditing(m_view);
    m_controls->setVisible(state.transitionEnabled);
    m_note->setVisible(state.transitionEnabled && isTransitionInactive(state.segment, m_view.store()));
    {
        // Clearing and refilling moves the current index several times; the blocker keeps the
        // picker from announcing these steps. The list is rebuilt on each run because the options
        // depend on the stored name.
        const QSignalBlocker block(m_picker);
        m_picker->clear();
        const QList<InspectorOptions::TransitionOption> options =
            InspectorOptions::transitionPickerOptions(state.transitionName);
        for (const InspectorOptions::TransitionOption &option : options)
            m_picker->addItem(option.label, option.name);
        // A stored name the list lacks shows no selection until a type is picked.
        m_picker->setCurrentIndex(m_picker->findData(state.transitionName));
    }
    // Outside editing the controls remain visible but cannot be used, so the stored values can
    // still be read.
    m_picker->setEnabled(editing);
    m_duration->setEnabled(editing);
    m_duration->refresh();
    // A name changed under the shown type row, picked or brought by the store, is committed a
    // turn later; a row that appears or goes with the switch commits nothing by itself.
    const bool renamed = m_typeRowShown && state.transitionEnabled && state.transitionName != m_shownName;
    // Updated before the commit is queued, so the refresh that follows the commit finds the same
    // name and does not queue another. When the switch goes on together with a new name,
    // m_typeRowShown is still false from the last run and nothing is queued.
    m_shownName = state.transitionName;
    m_typeRowShown = state.transitionEnabled;
    if (renamed)
        InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitTransition(target); });
}

void TransitionSection::toggleTransition(bool on)
{
    SegmentInspectorState &state = m_view.state();
    state.transitionEnabled = on;
    transitionDiagnostic(QStringLiteral("TOGGLE-TRANSITION newValue=") + transitionFlag(on) + QStringLiteral(" canvasMode=")
                         + EditorStore::canvasModeName(m_view.store().canvasMode()));
    // Announced before the commit so that the controls appear or go at once, without waiting for
    // the store.
    m_view.stateDidChange();
    if (on)
        return;
    InspectorSectionSupport::deferEdit(m_view, [](const EditTarget &target) { commitTransition(target); });
}

void TransitionSection::commitTransition()
{
    commitTransition(EditTarget::of(m_view));
}

void TransitionSection::commitTransition(const EditTarget &target)
{
    const SegmentInspectorState &state = target.state();
    transitionDiagnostic(QStringLiteral("COMMIT-TRANSITION enabled=") + transitionFlag(state.transitionEnabled)
                         + QStringLiteral(" name=") + state.transitionName + QStringLiteral(" segment=")
                         + InspectorFields::shortID(state.segment.id));
    // Name and length are set or dropped as a pair. With the switch on and a length of 0.5 the
    // edit carries the name and 0.5; with it off both are empty, whatever the state still
    // remembers, so switching on again can offer the old choice.
    const std::optional<QString> name = state.transitionEnabled ? std::optional(state.transitionName) : std::nullopt;
    const std::optional<double> duration =
        state.transitionEnabled ? std::optional(state.transitionDuration) : std::nullopt;
    target.commit(QStringLiteral("Update Transition"), [name, duration](EditorTransaction &transaction, const QUuid &id) {
        transaction.setSegmentTransition(name, duration, id);
    });
    target.readSegmentBack();
    // The note reads the local segment, which only now has the committed transition.
    target.stateDidChange();
}

} // namespace quorvel
