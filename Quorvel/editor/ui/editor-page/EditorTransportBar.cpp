/*
 * Builds the transport strip once and then keeps it current from the store: a write to a watched
 * field runs refresh(), which re-reads the time, enabled states and opacities, while a change of
 * the recording state rebuilds the recording slot alone. Clicks go the other way, through the
 * store or the timeline host, and the handlers leave the bar's look to those notifications. The
 * badged zoom buttons lie outside the row's layout, so event() puts them back over their
 * placeholders whenever the row may have moved.
 */
#include "Quorvel/editor/ui/editor-page/EditorTransportBar.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"
#include "Quorvel/editor/ui/editor-page/EditorTransport.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelinePlayableDuration.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

namespace quorvel {

namespace {

const QColor transportBackground = QColor::fromRgbF(0.055f, 0.055f, 0.065f);

QWidget *transportDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedSize(1, 18);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.2); border: none;"));
    return line;
}

// At full opacity the effect is removed, which also deletes it, so an undimmed widget paints
// directly. Below that an effect already installed is reused, as this runs again at every refresh.
void setDrawnOpacity(QWidget *widget, double opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

EditorTransportBar::EditorTransportBar(EditorStore &store, TimelineHost &coordinator, Actions actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_coordinator(coordinator), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("EditorTransportBar"));
    // The fill is painted with the palette's Window colour, which is why that role is the one
    // replaced below.
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, transportBackground);
    setPalette(shade);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(spacing);
    auto *clock = new QLabel(symbolGlyph(QStringLiteral("clock")), this);
    clock->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    row->addWidget(clock);
    m_time = new QLabel(this);
    m_time->setTextFormat(Qt::PlainText);
    QFont mono = m_time->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_time->setFont(textStyleFont(mono, TextStyle::caption));
    m_time->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    row->addWidget(m_time);
    row->addWidget(transportDivider(this));

    m_undo = addButton(row, QStringLiteral("arrow.uturn.backward.circle"), QStringLiteral("Undo"), 0.9, [this] {
        m_store.edit([](EditorStore &store) { store.history().undo(); return true; });
    });
    m_redo = addButton(row, QStringLiteral("arrow.uturn.forward.circle"), QStringLiteral("Redo"), 0.9, [this] {
        m_store.edit([](EditorStore &store) { store.history().redo(); return true; });
    });
    // Only the history buttons carry shortcuts; Ctrl stands for Command.
    auto *undoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    // The key goes through the button's own click, so key and mouse share one handler and one
    // enabled state. The button is the connection's context, which ends the connection with it.
    connect(undoKey, &QShortcut::activated, m_undo, [this] { if (m_undo->isEnabled()) m_undo->click(); });
    auto *redoKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    connect(redoKey, &QShortcut::activated, m_redo, [this] { if (m_redo->isEnabled()) m_redo->click(); });
    row->addWidget(transportDivider(this));

    // stepBackward() and stepForward() only write the playhead; for the buttons that write is
    // wrapped in the store's interact() here.
    m_previous = addButton(row, QStringLiteral("backward.frame.fill"), QStringLiteral("Previous Frame"), 0.9, [this] {
        m_store.interact([this](EditorStore &) { stepBackward(1); });
    });
    m_next = addButton(row, QStringLiteral("forward.frame.fill"), QStringLiteral("Next Frame"), 0.9, [this] {
        m_store.interact([this](EditorStore &) { stepForward(1); });
    });
    addButton(row, QStringLiteral("gobackward"), QStringLiteral("Go to Start"), 0.9, [this] { goToStart(); });
    row->addWidget(transportDivider(this));

    // The recording controls get a widget and layout of their own, so rebuildRecordingSlot() can
    // empty and refill them without disturbing the order of the row.
    m_recordingSlot = new QWidget(this);
    new QHBoxLayout(m_recordingSlot);
    m_recordingSlot->layout()->setContentsMargins(2, 0, 2, 0);
    m_recordingSlot->layout()->setSpacing(8);
    row->addWidget(m_recordingSlot);
    // Split is not kept in a member because refresh() never disables it: a click that cannot split
    // is answered with a toast instead.
    TimelineIconHoverButton *split =
        addButton(row, QStringLiteral("scissors"), QStringLiteral("Split"), 0.9, [this] { splitSelectedSegmentAtPlayhead(); });
    split->setAccessibleName(QStringLiteral("Split selected segment at playhead"));
    split->setHorizontalPadding(2);
    m_tabComplete = addButton(row, QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("Tab-Complete: On"), 0.9,
                              [this] { toggleTabCompletePrediction(); });
    m_tabComplete->setAccessibleName(QStringLiteral("Toggle tab-complete prediction"));
    // This is the help that addButton() attached. refresh() writes to it without a null check, so
    // it has to be found before the first refresh at the end of the constructor.
    m_tabCompleteTooltip = m_tabComplete->findChild<HoverTooltipModifier *>();
    m_tabComplete->setHorizontalPadding(2);
    // A flexible space of at least 6 between the two groups, with the row's spacing on both of its
    // sides as a stack places it; the box layout puts one spacing between the buttons around it.
    row->addStretch(1);
    // With a row spacing of 16 this adds 22, and the layout's own 16 makes 38, that is 16 + 6 +
    // 16.
    row->addSpacing(6 + spacing);
    addBadgedButton(row, QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out (Large)"),
                    QStringLiteral("minus.circle.fill"), [this] { zoomBy(EditorTransport::largeZoomOutFactor); });
    // The reciprocal of the zoom-in factor, so one step in and one step out cancel; the large
    // pair, 2 and 0.5, does the same.
    addButton(row, QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out (⌘–)"), 0.95,
              [this] { zoomBy(1 / EditorTransport::zoomStep); });
    addButton(row, QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In (⌘=)"), 0.95,
              [this] { zoomBy(EditorTransport::zoomStep); });
    addBadgedButton(row, QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In (Large)"),
                    QStringLiteral("plus.circle.fill"), [this] { zoomBy(EditorTransport::largeZoomInFactor); });

    // Fields are matched by name. A store field that refresh() starts to read must be added to
    // this set, or the bar keeps showing its old value. The tracks are in it because the end of
    // the timeline decides whether Next Frame is enabled.
    connect(&m_store, &EditorStore::observedWrite, this, [this](const QString &field) {
        static const QSet<QString> watched{QStringLiteral("playhead"), QStringLiteral("canUndo"),
                                           QStringLiteral("canRedo"), QStringLiteral("isApplyingYAML"),
                                           QStringLiteral("tabCompletePredictionEnabled"), QStringLiteral("tracks"),
                                           QStringLiteral("zoomLevel"), QStringLiteral("selectedTimelineElement")};
        if (watched.contains(field))
            refresh();
    });
    connect(&m_store, &EditorStore::audioRecordingStatePublished, this, [this] { rebuildRecordingSlot(); });
    // The signals report later changes only, so the slot and the states are filled once by hand.
    rebuildRecordingSlot();
    refresh();
}

// Shared by all buttons of the row itself. Entering the button in m_buttons is what lets button()
// find it by its help text.
TimelineIconHoverButton *EditorTransportBar::addButton(QHBoxLayout *row, const QString &symbol, const QString &tooltip,
                                                       double idleOpacity, std::function<void()> action)
{
    QColor idle = Qt::white;
    idle.setAlphaF(float(idleOpacity));
    auto *button = new TimelineIconHoverButton(symbol, TimelineIconHoverButtonStyle{idle, Qt::white, Qt::white}, 13, this);
    // The object name keeps the first help text: the tab-complete switch stays named
    // "Tab-Complete: On" even while its help says Off.
    button->setObjectName(tooltip);
    hoverTooltip(button, tooltip);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    row->addWidget(button);
    m_buttons.append(button);
    return button;
}

void EditorTransportBar::addBadgedButton(QHBoxLayout *row, const QString &symbol, const QString &tooltip,
                                         const QString &badge, std::function<void()> action)
{
    TimelineIconHoverButton *button = addButton(row, symbol, tooltip, 0.95, std::move(action));
    // Measured before the badge is set, so the placeholder has the size of a plain button whatever
    // room the badge takes.
    const QSize plain = button->sizeHint();
    button->setBadgeSymbol(badge);
    // A visible, empty widget holds the place: the row puts its spacing round it as round a button.
    auto *place = new QWidget(this);
    place->setFixedSize(plain);
    place->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The item that held the button is handed back to be deleted.
    delete row->replaceWidget(button, place);
    // From here on the button is still a child of the bar but no layout manages it; its position
    // comes from placeBadgedButtons() alone, which needs this pair.
    m_badged.append({place, button});
}

void EditorTransportBar::placeBadgedButtons()
{
    // Placeholder and button are both children of the bar, so the one's geometry can be given to
    // the other without mapping coordinates.
    for (const auto &[place, button] : std::as_const(m_badged)) {
        // The plain button's place, centred in the row as the others are, with the badge's room round it.
        button->setGeometry(place->geometry().marginsAdded(button->badgeRoom()));
        // The badge's room may reach over neighbouring widgets, so the button is kept on top of
        // them.
        button->raise();
    }
}

bool EditorTransportBar::event(QEvent *event)
{
    // The row has laid its items out by now (its layout hears these events first).
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    // Covers the cases where the row is laid out anew while the bar keeps its size, such as a
    // change in the recording slot.
    case QEvent::LayoutRequest:
    case QEvent::Show:
        placeBadgedButtons();
        break;
    default:
        break;
    }
    return handled;
}

// Looks up by the help text shown now, not by object name. "Tab-Complete: Off" therefore finds the
// switch only while prediction is off, and "Pause Recording" finds a button only during capture; a
// text that no button shows gives null.
TimelineIconHoverButton *EditorTransportBar::button(const QString &tooltip) const
{
    for (TimelineIconHoverButton *candidate : m_buttons) {
        const auto *help = candidate->findChild<HoverTooltipModifier *>(QString(), Qt::FindDirectChildrenOnly);
        if (help && help->text() == tooltip)
            return candidate;
    }
    return nullptr;
}

void EditorTransportBar::refresh()
{
    // As C's "%.2f" writes it: an exact half rounds to even (0.125 shows 0.12), where Qt's own
    // formatter would round it up.
    m_time->setText(formatFixed(m_store.playhead(), 2) + QLatin1Char('s'));
    // While YAML is being applied, undo and redo are off whatever the history holds; the frame
    // steps stay available.
    const bool applying = m_store.isApplyingYAML();
    const auto enable = [](QWidget *button, bool enabled) {
        button->setEnabled(enabled);
        setDrawnOpacity(button, enabled ? 1 : 0.5);
    };
    enable(m_undo, m_store.history().canUndo() && !applying);
    enable(m_redo, m_store.history().canRedo() && !applying);
    // At 30 fps this turns off once the playhead is within 1/60 s of the start, about 0.0167 s.
    enable(m_previous, EditorTransport::canStepBackward(m_store.playhead(), m_store.fps()));
    enable(m_next, canStepForward());
    const bool predicting = m_store.tabCompletePredictionEnabled();
    const QString tip = predicting ? QStringLiteral("Tab-Complete: On") : QStringLiteral("Tab-Complete: Off");
    // Its one hover help follows the state: a new one at every refresh (each playhead step) would
    // pile up bubbles and objects.
    m_tabCompleteTooltip->setText(tip);
    // Only the look is dimmed. The switch stays enabled, as it has to be clicked to turn
    // prediction on again.
    setDrawnOpacity(m_tabComplete, predicting ? 1 : 0.4);
}

// Empties the slot and builds it again for the current state: a single record button when there is
// no recording, otherwise a dot, a pause or resume button and a stop button.
void EditorTransportBar::rebuildRecordingSlot()
{
    QLayout *slot = m_recordingSlot->layout();
    while (QLayoutItem *item = slot->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The slot may hold other widgets than buttons: compare as widgets, never downcast.
            m_buttons.removeIf([widget](const TimelineIconHoverButton *button) { return button == widget; });
            // The button has left m_buttons by now, so button() cannot meet a dead pointer.
            // Deletion is deferred because a click on one of these buttons can lead to this
            // rebuild, and the button must outlive its own click.
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting it does not delete the
        // widget it held.
        delete item;
    }
    const std::optional<AudioRecordingState> &recording = m_store.recording().audioRecordingState();
    // The constructor gave the slot a QHBoxLayout, which this cast relies on.
    auto *row = static_cast<QHBoxLayout *>(slot);
    // The slot's counterpart of addButton(): the button belongs to the slot instead of the bar and
    // gets a spoken label that differs from its help text.
    const auto place = [&](const QString &symbol, const QString &tooltip, const QString &label, std::function<void()> action) {
        QColor idle = Qt::white;
        idle.setAlphaF(0.9f);
        auto *button = new TimelineIconHoverButton(symbol, TimelineIconHoverButtonStyle{idle, Qt::white, Qt::white}, 13,
                                                   m_recordingSlot);
        button->setAccessibleName(label);
        hoverTooltip(button, tooltip);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        row->addWidget(button);
        m_buttons.append(button);
    };
    if (!recording) {
        place(QStringLiteral("mic.circle"), QStringLiteral("Record Audio"), QStringLiteral("Record audio"), [this] {
            if (m_actions.startAudioRecordingFlow)
                m_actions.startAudioRecordingFlow();
        });
        return;
    }
    // Every phase other than capturing is shown as paused, with an orange dot and a resume button.
    const bool capturing = recording->phase == AudioRecordingState::Phase::capturing;
    auto *dot = new QLabel(m_recordingSlot);
    dot->setFixedSize(8, 8);
    dot->setObjectName(QStringLiteral("RecordingDot"));
    // A radius of 4 on the 8 × 8 label makes the dot a full circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg((capturing ? SystemColors::red() : SystemColors::orange()).name()));
    row->addWidget(dot);
    place(capturing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
          capturing ? QStringLiteral("Pause Recording") : QStringLiteral("Resume Recording"),
          capturing ? QStringLiteral("Pause audio recording") : QStringLiteral("Resume audio recording"), [this] {
              // The state is read again at the click, since it may have moved on from the one the
              // button was built for; if the recording is gone, nothing happens.
              const std::optional<AudioRecordingState> &now = m_store.recording().audioRecordingState();
              if (now && now->phase == AudioRecordingState::Phase::capturing)
                  m_store.recording().pauseAudioRecording();
              else if (now)
                  m_store.recording().resumeAudioRecording();
          });
    place(QStringLiteral("stop.fill"), QStringLiteral("Stop Recording"), QStringLiteral("Stop audio recording"),
          [this] { m_store.recording().stopAudioRecording(false); });
}

// The enabled state of Next Frame and the step itself both take the end from here, so they cannot
// disagree about it.
double EditorTransportBar::transportDuration() const
{
    return playableTimelineDuration(m_store);
}

bool EditorTransportBar::canStepForward() const
{
    return EditorTransport::canStepForward(m_store.playhead(), m_store.fps(), transportDuration());
}

// Five frames back from 2 s at 30 fps set the playhead to about 1.833 s.
void EditorTransportBar::stepBackward(int frames)
{
    m_store.setPlayhead(EditorTransport::steppedBackward(m_store.playhead(), m_store.fps(), frames));
}

// In an empty timeline of 10 s at 30 fps, a step from 9.99 s lands on 10 s exactly, as less than
// half a frame is left. A playhead beyond the end is brought back to it.
void EditorTransportBar::stepForward(int frames)
{
    m_store.setPlayhead(EditorTransport::steppedForward(m_store.playhead(), m_store.fps(), frames, transportDuration()));
}

void EditorTransportBar::goToStart()
{
    m_store.seek(0);
}

void EditorTransportBar::splitSelectedSegmentAtPlayhead()
{
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    // A selection of any other kind counts as no segment and gets the same toast. The segment is
    // held by value, so the edit below does not depend on a reference into the store.
    const std::optional<SegmentModel> segment =
        selection && selection->kind == TimelineSelection::Kind::segment ? m_store.segment(selection->id) : std::nullopt;
    if (!segment) {
        m_store.toasts().show(QStringLiteral("Select a segment to split"), 2.5);
        return;
    }
    // Read once, before playback mode is left, so the position that is checked is also the one
    // that is split.
    const double playhead = m_store.playhead();
    // A segment that starts at 2 s and lasts 3 s can be split between 2.001 s and 4.999 s, both
    // ends excluded.
    if (!EditorTransport::isInsideForSplit(segment->targetStart, segment->duration, playhead)) {
        m_store.toasts().show(QStringLiteral("Playhead must be inside the selected segment"), 2.5);
        return;
    }
    // Playback mode is left only after both checks have passed, so a refused split does not touch
    // it. A split dropped by the YAML test below has left it already.
    m_store.exitPlaybackModeIfNeeded();
    // While agent-written YAML is being applied the split is dropped without a word.
    if (m_store.isApplyingYAML())
        return;
    // The timeline's snapshot is refreshed only when the edit reports success.
    if (m_store.edit([&](EditorStore &store) { store.timing().splitSegment(segment->id, playhead); return true; }))
        m_coordinator.refreshSnapshot();
}

// The toast reads the setting back from the store, so it names the value the store now holds. The
// switch's help and opacity follow through the watched field.
void EditorTransportBar::toggleTabCompletePrediction()
{
    m_store.setTabCompletePredictionEnabled(!m_store.tabCompletePredictionEnabled());
    if (m_actions.presentToast)
        m_actions.presentToast(m_store.tabCompletePredictionEnabled() ? QStringLiteral("Tab-Complete On")
                                                                      : QStringLiteral("Tab-Complete Off"),
                               2.5);
}

// Zoom is multiplied, not added to: from a level of 1.5 one step in asks for 1.8. The product goes
// to the host with no limit applied here.
void EditorTransportBar::zoomBy(double factor)
{
    m_coordinator.setZoomLevel(m_store.viewport().zoomLevel() * factor);
}

} // namespace quorvel
