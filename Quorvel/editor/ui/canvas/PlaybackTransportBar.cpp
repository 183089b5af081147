/*
 * Runs the play button, the speed menu and their two shortcuts, and turns them into changes of the
 * store's canvas mode and the controller's rate. Clicks and Space lead to `togglePlayback`, which
 * leaves playback, resumes it or enters it; starting is handed to the `m_startPlayback` callback.
 * L raises the rate and then goes through the same toggle. The widgets keep no playback state of
 * their own: `refresh` reads it anew from the store and controller after store signals and rate
 * changes. The store is held weakly, so the handlers test it before use.
 */
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringEnum.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ProminentButtonStyle.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>

#include <cmath>

namespace quorvel::canvas {

namespace {

// A button symbol, drawn in white as the label beside it.
QIcon transportSymbol(const QString &symbolName, const QFont &font)
{
    // The same pixmap is also set for the disabled state, since Qt would otherwise derive a greyed
    // one while the button is disabled.
    const QPixmap pixmap = symbolPixmap(symbolName, 14, font, 11, Qt::white);
    QIcon icon(pixmap);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

using Mode = EditorStore::CanvasMode;

// Bounds the length of the toggle log line; the count runs across tracks, not per track.
constexpr int transportMaxLayoutEntries = 6;

// Lists video segments that have a layout preset other than `full`, or "none" when there are none.
// Reaching the limit ends the list without a mark that more may follow.
QString transportLayoutEntries(const EditorStore &store)
{
    QStringList entries;
    for (const TrackRowModel &track : store.playback().playbackTracks()) {
        if (track.type != AssetModelType::video)
            continue;
        for (const SegmentModel &segment : track.segments) {
            if (!segment.layoutPreset || *segment.layoutPreset == VideoLayoutPreset::full)
                continue;
            // A negative duration counts as 0, so a segment at 2 s with duration -1 is logged as
            // 2.000-2.000.
            const double end = segment.targetStart + std::max(segment.duration, 0.0);
            entries.append(track.trackName + QLatin1Char('#') + playbackLogID(segment.id) + QStringLiteral(" preset=")
                           + coding::toRaw(*segment.layoutPreset) + QStringLiteral(" fit=")
                           + coding::toRaw(segment.fitMode.value_or(VideoFitMode::fill)) + QStringLiteral(" range=")
                           + formatFixed(segment.targetStart, 3) + QLatin1Char('-') + formatFixed(end, 3));
            if (entries.size() == transportMaxLayoutEntries)
                return entries.join(QStringLiteral(" | "));
        }
    }
    return entries.isEmpty() ? QStringLiteral("none") : entries.join(QStringLiteral(" | "));
}

// The store has one selected element at most, so of the segment and track fields in a toggle line
// at least one reads "nil".
std::optional<QUuid> selectedOfKind(const EditorStore &store, TimelineSelection::Kind kind)
{
    const std::optional<TimelineSelection> &selection = store.selection().selectedTimelineElement();
    if (selection && selection->kind == kind)
        return selection->id;
    return std::nullopt;
}

QString uuidOrNil(const std::optional<QUuid> &id)
{
    return id ? uuidText(*id) : QStringLiteral("nil");
}

} // namespace

void logPlaybackToggle(const EditorStore &store, const QString &reason)
{
    // Tested first, so the tracks are not walked for a line nobody asked for.
    if (!playbackDebugEnabled())
        return;
    const QString line = QStringLiteral("[PlaybackToggle] ") + reason + QStringLiteral(" canvasMode=")
                         + EditorStore::canvasModeName(store.canvasMode()) + QStringLiteral(" selectedSegment=")
                         + uuidOrNil(selectedOfKind(store, TimelineSelection::Kind::segment))
                         + QStringLiteral(" selectedTrack=") + uuidOrNil(selectedOfKind(store, TimelineSelection::Kind::track))
                         + QStringLiteral(" layoutSegments=") + transportLayoutEntries(store);
    LoggingService::log(QStringList{line}, QStringLiteral(" "), QStringLiteral("CanvasView+Playback.cpp"));
}

PlaybackTransportBar::PlaybackTransportBar(EditorStore &store, std::shared_ptr<MultisourcePlaybackController> controller,
                                           StartPlayback startPlayback, QWidget *parent)
    : QWidget(parent), m_store(&store), m_controller(std::move(controller)), m_startPlayback(std::move(startPlayback))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_button = new QPushButton(this);
    m_button->setDefault(true);
    row->addStretch(1);
    row->addWidget(m_button);
    row->addStretch(1);
    // Tests the recording state itself as well, rather than relying on `refresh` having disabled
    // the button.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_store && !m_store->recording().audioRecordingState())
            togglePlayback();
    });

    // Overlaid on the row at its trailing edge, outside the layout.
    m_speedPicker = new QComboBox(this);
    m_speedPicker->setAccessibleName(QStringLiteral("Playback speed"));
    m_speedPicker->setToolTip(QStringLiteral("Playback speed (L to step up)"));
    // Rates are stored as double because `refresh` looks the current one up as a double with
    // `findData`.
    for (float rate : MultisourcePlaybackController::playbackRateSteps)
        m_speedPicker->addItem(playbackSpeedLabel(rate), double(rate));
    m_speedPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` fires for a user's choice but not for `setCurrentIndex`, so the selection made
    // in `refresh` does not come back here as a rate change.
    connect(m_speedPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_controller->setPlaybackRate(float(m_speedPicker->itemData(index).toDouble()));
        refresh();
    });
    // Space presses the button (nothing while it is disabled).
    auto *toggleShortcut = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(toggleShortcut, &QShortcut::activated, this, [this] {
        if (m_button->isEnabled())
            m_button->click();
    });
    m_stepUpShortcut = new QShortcut(QKeySequence(Qt::Key_L), this);
    connect(m_stepUpShortcut, &QShortcut::activated, this, [this] { stepUpPlaybackSpeed(); });

    // `refresh` just reads the store, so answering a write with it sets off no further write. It
    // runs often and has to stay cheap.
    connect(&store, &EditorStore::observedWrite, this, [this] { refresh(); });
    connect(&store, &EditorStore::audioRecordingStatePublished, this, [this] { refresh(); });
    refresh();
}

QString PlaybackTransportBar::playbackSpeedLabel(float rate)
{
    // 2.0 gives "2×" and 1.5 gives "1.5×". Infinity equals its own floor, so the finite test keeps
    // it out of the integer cast.
    const QString number = rate == std::floor(rate) && std::isfinite(rate)
                               ? QString::number(qint64(rate))
                               : QString::number(double(rate), 'g', 6);
    return number + QChar(0x00D7);
}

// The order of the tests matters: a running prerender swallows the toggle before any mode is
// looked at, then playing means leave, playback mode without playing means resume, and any other
// mode means enter.
void PlaybackTransportBar::togglePlayback()
{
    if (!m_store)
        return;
    if (m_store->isPrerending()) {
        logPlaybackToggle(*m_store, QStringLiteral("toggle_ignored_prerender_in_progress"));
        return;
    }
    if (m_store->canvasMode() == Mode::playback && m_store->playback().isPlaying()) {
        exitPlayback();
        return;
    }
    if (m_store->canvasMode() == Mode::playback) {
        m_startPlayback(QStringLiteral("resume_playback"));
        return;
    }
    // The mode changes before the callback runs, so whatever starts playback already finds the
    // canvas in playback mode.
    m_store->setCanvasMode(Mode::playback);
    logPlaybackEvent(QStringLiteral("enter_playback"));
    m_startPlayback(QStringLiteral("enter_playback"));
}

// Both log lines come first, while the mode, selection and playhead are still those of the
// playback being left. The canvas returns to edit mode last, once the prerender is cancelled and
// the playing, prerendering and output-ready flags are down. `togglePlayback` does not get here
// during a prerender, but a direct call does and ends it.
void PlaybackTransportBar::exitPlayback()
{
    if (!m_store)
        return;
    logPlaybackToggle(*m_store, QStringLiteral("exit_playback"));
    logPlaybackEvent(QStringLiteral("exit_playback"));
    m_store->playback().cancelPlaybackPrerender();
    m_store->playback().setIsPlaying(false);
    m_store->setIsPrerending(false);
    m_store->playback().setIsPlaybackOutputReady(false);
    m_store->setCanvasMode(Mode::edit);
}

void PlaybackTransportBar::stepUpPlaybackSpeed()
{
    if (!m_store || m_store->isPrerending() || m_store->recording().audioRecordingState())
        return;
    // Picks the first step above the current rate, which relies on the steps being in ascending
    // order. With 1, 2, 4 a rate of 1 goes to 2 and 1.5 also goes to 2. At 4 no step is higher, so
    // `next` stays at the last one and the rate is not set again.
    const QList<float> &rates = MultisourcePlaybackController::playbackRateSteps;
    const float current = m_controller->playbackRate();
    float next = rates.isEmpty() ? 1.0f : rates.last();
    for (float rate : rates) {
        if (rate > current) {
            next = rate;
            break;
        }
    }
    if (next != current)
        m_controller->setPlaybackRate(next);
    refresh();
    // Playback that is already running must not reach the toggle, which would take it as a request
    // to pause.
    if (m_store->canvasMode() == Mode::playback && m_store->playback().isPlaying())
        return;
    togglePlayback();
}

// Records the event whether or not the debug switch is on. Reads `m_store` without a test, so
// callers have to check it first, as both do. Without an open project the two project fields stay
// empty.
void PlaybackTransportBar::logPlaybackEvent(const QString &message)
{
    LoggingService::Context context;
    context.insert(QStringLiteral("playhead_s"), formatFixed(m_store->playhead(), 2));
    std::optional<QString> projectID;
    std::optional<QString> projectName;
    if (const std::optional<Project> &project = m_store->project().currentProject()) {
        projectID = uuidText(project->id);
        projectName = project->draft.displayName();
    }
    LoggingService::event(QStringLiteral("Playback"), message, std::nullopt, projectID, projectName, context);
}

// Recording outranks playing: with both under way the button reads "Recording..." and is disabled.
void PlaybackTransportBar::refresh()
{
    if (!m_store)
        return;
    const bool recording = m_store->recording().audioRecordingState().has_value();
    const bool prerendering = m_store->isPrerending();
    const bool playing = !recording && m_store->canvasMode() == Mode::playback && m_store->playback().isPlaying();
    const QString label = recording ? QStringLiteral("Recording...") : playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    // Restyled only when the state changes: the store writes often and a style sheet costs a repolish.
    if (m_button->text() != label || m_button->icon().isNull()) {
        // The three labels differ, so comparing the text is enough to tell that icon and colours
        // need changing too.
        m_button->setText(label);
        m_button->setIcon(transportSymbol(recording ? QStringLiteral("mic.fill")
                                          : playing ? QStringLiteral("pause.fill")
                                                    : QStringLiteral("play.fill"),
                                          m_button->font()));
        m_button->setStyleSheet(
            borderedProminentStyleSheet(std::nullopt, recording ? SystemColors::red() : SystemColors::accent()));
    }
    m_button->setEnabled(!recording && !prerendering);
    m_speedPicker->setVisible(!recording);
    m_speedPicker->setEnabled(!prerendering);
    // Stays enabled during a prerender; `stepUpPlaybackSpeed` turns the key away itself then.
    m_stepUpShortcut->setEnabled(!recording);
    // A rate off the list (1.5) selects no item.
    m_speedPicker->setCurrentIndex(m_speedPicker->findData(double(m_controller->playbackRate())));
}

// Reserves the picker's room on both sides, since the button is centred and the picker lies
// outside the layout. With a button of 80 and a picker of 60 the width is 80 + 2 * (60 + 8) = 216:
// the button ends at 148, just where the picker begins.
QSize PlaybackTransportBar::sizeHint() const
{
    const QSize button = m_button->sizeHint();
    const QSize picker = m_speedPicker->sizeHint();
    return {button.width() + 2 * (picker.width() + speedControlTrailingPadding), std::max(button.height(), picker.height())};
}

// Places the picker by hand because no layout does. Raising it keeps it on top where a row
// narrower than the size hint makes it overlap the button.
void PlaybackTransportBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize picker = m_speedPicker->sizeHint();
    m_speedPicker->setGeometry(width() - speedControlTrailingPadding - picker.width(), (height() - picker.height()) / 2,
                               picker.width(), picker.height());
    m_speedPicker->raise();
}

} // namespace quorvel::canvas
