/*
 * Puts a RecordingDraftSession on screen and passes clicks to it; the session holds the state of
 * the take. Its state, clock, error and publishing signals all lead to refresh, which works out
 * every label and visibility again from the session. Audio levels take a shorter path, straight to
 * the meter, and repaint the sheet for the glow. m_shown pairs the session's prepare, queued when
 * the sheet appears, with its teardown when the sheet really goes. Publishing runs as a task of
 * the view, because its result has to be awaited and handed to the commit callback.
 */
#include "Quorvel/editor/ui/audio-recording/AudioRecordingDraftModalView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/ui/audio-recording/ModalButtonStyle.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

using Kind = RecordingDraftSession::State::Kind;

QColor white(double opacity)
{
    return Theme::color(qRgb(255, 255, 255), opacity);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

const QColor kRecordingRed = QColor::fromRgbF(0.92f, 0.25f, 0.20f);
const QColor kAddGreen = QColor::fromRgbF(0.22f, 0.58f, 0.40f);
const QColor kSystemOrange(255, 159, 10);
constexpr double kMeterDiameter = 176;
const KitTiming kLevelTiming{KitCurve::easeOut, 0.12, 1.0};

QFont roundedBold(double size)
{
    return Theme::font(Theme::FontToken{size, QFont::Bold});
}

QFont monospacedMedium(double size)
{
    QFont font = Theme::font(Theme::FontToken{size, QFont::Medium});
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    // If the named family is missing, the hint makes Qt look for another fixed-pitch font, so the
    // running clock does not change width with its digits.
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The disc and ring, with the status and the clock stacked in their middle. The level glow
// behind them reaches past this row, so the sheet paints it (glowLevel, drawGlow).
class RecordingMeterView : public QWidget {
public:
    // The ticker is given the sheet, not the meter, because the glow it animates is painted there.
    // Its condition covers both animations, so it holds until the level and the status have
    // settled.
    RecordingMeterView(const RecordingDraftSession &session, QWidget *sheet)
        : QWidget(sheet), m_session(session),
          m_ticker(new FrameTicker(sheet, [this] { return !m_level.isSettled() || !m_status.isSettled(); }))
    {
        setFixedHeight(int(kMeterDiameter) + 28); // 4 pt above, 24 pt below
        m_status.setLook(statusLook());
    }

    // A new status rolls in on a spring; the clock under it follows the session at once.
    void stateChanged()
    {
        if (m_status.setLook(statusLook()))
            m_ticker->kick();
        // Needed even when the status is unchanged: paintEvent reads the elapsed time from the
        // session, so this repaint is what moves the clock.
        update();
    }

    const NumericTextTransition &status() const { return m_status; }

    void levelChanged(double level)
    {
        transition(m_level, level, kLevelTiming);
        m_ticker->kick();
        // Updates the sheet rather than this widget, since the glow extends beyond the meter's own
        // rectangle.
        parentWidget()->update();
    }

    // The centre of the disc in the sheet's coordinates.
    QPointF discCentre() const { return mapToParent(QPointF(width() / 2.0, 4 + kMeterDiameter / 2)); }

    // Red at 0.18 × level, growing by up to 35 %, its edge softened over 12 pt.
    void drawGlow(QPainter &painter) const
    {
        // Keeps the opacity and the radius in range whatever level the session reports.
        const double level = std::clamp(m_level.value(), 0.0, 1.0);
        if (level <= 0)
            return;
        const QPointF centre = discCentre();
        // The disc's own radius is 88. At level 0.5 the glow reaches 88 × 1.175 + 12 = 115.4, at
        // level 1 it reaches 88 × 1.35 + 12 = 130.8.
        const double glowRadius = kMeterDiameter / 2 * (1 + 0.35 * level) + 12;
        QRadialGradient glow(centre, glowRadius);
        const QColor red = withOpacity(kRecordingRed, 0.18 * level);
        glow.setColorAt(0, red);
        // Solid up to 24 inside the rim, then fading to nothing, so the fade is centred 12 inside
        // the rim, on the edge of the grown disc. At level 1 the stop is 106.8 / 130.8, about
        // 0.82. The radius is above 100 whenever this is reached, so the stop stays positive.
        glow.setColorAt((glowRadius - 24) / glowRadius, red);
        glow.setColorAt(1, withOpacity(kRecordingRed, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, glowRadius, glowRadius);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, 4 + kMeterDiameter / 2);
        const double radius = kMeterDiameter / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.035));
        painter.drawEllipse(centre, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(white(0.08), 1));
        // Drawn half a unit further in, so the outer edge of the 1-wide pen meets the edge of the
        // disc.
        painter.drawEllipse(centre, radius - 0.5, radius - 0.5);

        const QFontMetrics statusMetrics(m_status.look().font);
        const QFont clockFont = monospacedMedium(21);
        const QFontMetrics clockMetrics(clockFont);
        // The status is set in 22, 34 or 60 pt depending on the state, so the stack is measured at
        // every paint to keep status, gap and clock centred in the disc together.
        const double stack = statusMetrics.height() + 10 + clockMetrics.height();
        const double top = centre.y() - stack / 2;
        m_status.paint(painter, QRectF(0, top, width(), statusMetrics.height()));
        painter.setFont(clockFont);
        painter.setPen(white(0.9));
        painter.drawText(QRectF(0, top + statusMetrics.height() + 10, width(), clockMetrics.height()), Qt::AlignCenter,
                         AudioRecordingDraftModalView::formatElapsed(m_session.elapsedSeconds()));
    }

private:
    NumericTextTransition::Look statusLook() const
    {
        const AudioRecordingDraftModalView::StatusLook look = AudioRecordingDraftModalView::statusLook(m_session.state());
        return {look.text, roundedBold(look.pointSize), look.color};
    }

    // Borrowed from the modal, which creates the session before buildLayout makes this meter.
    const RecordingDraftSession &m_session;
    AnimatedValue m_level{0};
    // A first look is set in the constructor, so the status has a text and a font before the first
    // paint measures it.
    NumericTextTransition m_status{AudioRecordingDraftModalView::statusTiming()};
    FrameTicker *m_ticker;
};

// The round close button: "xmark" in 12 pt semibold on white at 6 %, 28 by 28 pt.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.06));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(white(0.8));
        painter.setFont(Theme::font(Theme::FontToken{12, QFont::DemiBold}));
        painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(QStringLiteral("xmark")));
    }
};

QWidget *row(QWidget *parent, QWidget *left, QWidget *right)
{
    // Adding the buttons to the layout makes them children of the container, so refresh can show
    // or hide the pair by way of the container alone.
    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(left);
    layout->addWidget(right);
    return container;
}

} // namespace

// The session gets a weak pointer to the host, while the modal keeps its shared one. That weak
// pointer is made from the member, because the parameter has already been moved from;
// m_projectViewModel therefore has to be declared before m_session.
AudioRecordingDraftModalView::AudioRecordingDraftModalView(EditorStore *store,
                                                           std::shared_ptr<ProjectViewModel> projectViewModel,
                                                           std::function<void()> onDismiss,
                                                           std::function<void(const QString &)> onCommit,
                                                           RecordingDraftSession::Devices devices, QWidget *parent)
    : QWidget(parent),
      m_store(store),
      m_projectViewModel(std::move(projectViewModel)),
      m_onDismiss(std::move(onDismiss)),
      m_onCommit(std::move(onCommit)),
      m_session(std::make_unique<RecordingDraftSession>(
          std::weak_ptr<const EditorProjectHost>(std::static_pointer_cast<const EditorProjectHost>(m_projectViewModel)),
          std::move(devices)))
{
    setWindowTitle(QStringLiteral("Voice-over"));
    // Needs the session to exist, as the meter takes a reference to it and the buttons are
    // connected to it. It must also come before the first refresh, which uses every widget made
    // there.
    buildLayout();
    for (auto signal : {&RecordingDraftSession::stateChanged, &RecordingDraftSession::elapsedSecondsChanged,
                        &RecordingDraftSession::transientErrorChanged, &RecordingDraftSession::isPublishingChanged})
        connect(m_session.get(), signal, this, &AudioRecordingDraftModalView::refresh);
    // Kept apart from refresh, since a new level changes only the glow. The static_cast holds
    // because buildLayout stores nothing but a RecordingMeterView in m_meter; that class has no
    // Q_OBJECT, so qobject_cast is not available.
    connect(m_session.get(), &RecordingDraftSession::audioLevelChanged, this,
            [this] { static_cast<RecordingMeterView *>(m_meter)->levelChanged(m_session->audioLevel()); });
    // No signal has arrived yet, so the widgets are set to the initial state by hand.
    refresh();
}

AudioRecordingDraftModalView::~AudioRecordingDraftModalView()
{
    // Covers destruction while still shown. Once this destructor is done, a hide from the base
    // class no longer reaches this class's hideEvent, so the teardown has to happen here. The
    // dismiss callback is not called on this path.
    if (m_shown)
        m_session->teardown();
}

QString AudioRecordingDraftModalView::formatElapsed(double seconds)
{
    // Negative times read as zero. Both parts are cut off, not rounded, so the clock never runs
    // ahead: 75.25 s gives 01:15.25 and 59.999 s gives 00:59.99. Minutes are not carried into
    // hours, so 3600 s reads 60:00.00.
    const double x = std::max(seconds, 0.0);
    const qint64 whole = qint64(std::floor(x));
    const qint64 hundredths = qint64(std::floor((x - double(whole)) * 100));
    return QStringLiteral("%1:%2.%3")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'))
        .arg(hundredths, 2, 10, QLatin1Char('0'));
}

AudioRecordingDraftModalView::StatusLook AudioRecordingDraftModalView::statusLook(const RecordingDraftSession::State &state)
{
    // Playing a take back keeps the look of reviewing it, so the status does not roll when
    // playback starts or stops.
    switch (state.kind) {
    case Kind::countingDown:
        return {QString::number(state.count), 60, white(1)};
    case Kind::idle:
        return {QStringLiteral("MIC"), 22, white(0.88)};
    case Kind::recording:
        return {QStringLiteral("REC"), 34, kRecordingRed};
    case Kind::paused:
        return {QStringLiteral("PAUSE"), 22, kSystemOrange};
    case Kind::reviewing:
    case Kind::playing:
        return {QStringLiteral("READY"), 22, white(0.88)};
    }
    // Reached only by a kind outside the enumerators; the look is then empty.
    return {};
}

void AudioRecordingDraftModalView::buildLayout()
{
    // The 48 makes up for the two side margins of 24 set below, which leaves contentWidth for the
    // rows.
    setFixedWidth(contentWidth + 48);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(26, 24, 26, 18);
    m_badge = new QLabel(header);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(Theme::font(Theme::FontToken{12, QFont::Medium}));
    m_badge->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 48%);"));
    m_closeButton = new CloseButton(header);
    // Closes the whole window rather than this widget. The hide that follows brings hideEvent,
    // which does the teardown and the dismissal, so neither is done here.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { window()->close(); });
    headerLayout->addWidget(m_badge, 0, Qt::AlignTop);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_closeButton, 0, Qt::AlignTop);
    outer->addWidget(header);

    m_meter = new RecordingMeterView(*m_session, this);
    outer->addWidget(m_meter);

    const ModalButtonStyle neutral{white(0.08), white(1)};
    auto *controls = new QWidget(this);
    auto *controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(26, 0, 26, 18);
    controlsLayout->setSpacing(12);
    m_record = new ModalButton(QStringLiteral("Record"), QStringLiteral("record.circle.fill"),
                               ModalButtonStyle{kRecordingRed, white(1)}, controls);
    m_cancel = new ModalButton(QStringLiteral("Cancel"), std::nullopt, ModalButtonStyle{white(0.05), white(0.92)}, controls);
    m_pause = new ModalButton(QStringLiteral("Pause"), QStringLiteral("pause.fill"), neutral, controls);
    m_stop = new ModalButton(QStringLiteral("Stop"), QStringLiteral("stop.fill"), ModalButtonStyle{kRecordingRed, white(1)},
                             controls);
    m_play = new ModalButton(QStringLiteral("Play Take"), QStringLiteral("play.fill"), neutral, controls);
    m_discard = new ModalButton(QStringLiteral("Discard"), std::nullopt, ModalButtonStyle{white(0.04), white(0.86)}, controls);
    // Pause with Stop and Play with Discard are each shown together or not at all, so each pair
    // shares a row that refresh switches as one.
    m_recordingRow = row(controls, m_pause, m_stop);
    m_reviewRow = row(controls, m_play, m_discard);
    // All the controls are made once and stacked here. A QVBoxLayout gives hidden widgets no
    // space, so only the rows refresh shows take up height.
    controlsLayout->addWidget(m_record);
    controlsLayout->addWidget(m_cancel);
    controlsLayout->addWidget(m_recordingRow);
    controlsLayout->addWidget(m_reviewRow);
    outer->addWidget(controls);

    auto *footer = new QWidget(this);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(26, 0, 26, 24);
    footerLayout->setSpacing(8);
    m_message = new QLabel(footer);
    // By default a QLabel guesses the format, and an error text holding something like a tag would
    // be read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_addToAssets = new ModalButton(QStringLiteral("Add to Assets"), std::nullopt, ModalButtonStyle{kAddGreen, white(1)},
                                    footer);
    footerLayout->addWidget(m_message);
    footerLayout->addWidget(m_addToAssets);
    outer->addWidget(footer);
    // Takes up spare height at the bottom, so the rows above keep together at the top.
    outer->addStretch(1);

    // The clicks go straight to the session and change nothing in the view. The view follows when
    // the session's signals reach refresh, so a button and the state it stands for cannot drift
    // apart here.
    connect(m_record, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::startTake);
    connect(m_cancel, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::cancelCountdown);
    connect(m_pause, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::togglePause);
    connect(m_stop, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::finishTake);
    connect(m_play, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::togglePlayback);
    connect(m_discard, &QAbstractButton::clicked, m_session.get(), &RecordingDraftSession::discardTake);
    connect(m_addToAssets, &QAbstractButton::clicked, this, &AudioRecordingDraftModalView::publish);
}

QString AudioRecordingDraftModalView::badgeText() const
{
    // Tested first, because a published take can still be in the reviewing state and would
    // otherwise read "Draft".
    if (m_session->didPublishCurrentTake())
        return QStringLiteral("Saved");
    const Kind kind = m_session->state().kind;
    return kind == Kind::reviewing || kind == Kind::playing ? QStringLiteral("Draft") : QString();
}

QString AudioRecordingDraftModalView::clockText() const
{
    return formatElapsed(m_session->elapsedSeconds());
}

QString AudioRecordingDraftModalView::messageText() const
{
    // An error comes before the hint about a saved take, so it is not hidden when both apply.
    if (m_session->transientError())
        return *m_session->transientError();
    if (m_session->didPublishCurrentTake())
        return QStringLiteral("Record another take or close this window.");
    return {};
}

void AudioRecordingDraftModalView::refresh()
{
    const RecordingDraftSession &session = *m_session;
    const Kind kind = session.state().kind;
    // Playback is part of reviewing: the review buttons and "Add to Assets" stay in place while a
    // take plays.
    const bool reviewing = kind == Kind::reviewing || kind == Kind::playing;
    m_badge->setText(badgeText());

    // After a take too short to keep, Record is offered again above the idle review buttons.
    const bool takeTooShort = kind == Kind::reviewing && !session.canPlayTake() && !session.isPublishing();
    // In the too-short case Record and the review row are visible together. The publishing test in
    // takeTooShort keeps Record from appearing while a take is being published, when playback may
    // be unavailable as well.
    m_record->setVisible(kind == Kind::idle || takeTooShort);
    m_record->setEnabled(session.canStartTake());
    m_cancel->setVisible(kind == Kind::countingDown);
    m_recordingRow->setVisible(kind == Kind::recording || kind == Kind::paused);
    // Both branches set the label, because the button keeps its last one: without the second,
    // "Resume" would stay after recording went on. The play button below works the same way.
    if (kind == Kind::paused)
        m_pause->setLabel(QStringLiteral("Resume"), QStringLiteral("play.fill"));
    else
        m_pause->setLabel(QStringLiteral("Pause"), QStringLiteral("pause.fill"));
    m_reviewRow->setVisible(reviewing);
    if (kind == Kind::playing)
        m_play->setLabel(QStringLiteral("Stop Playback"), QStringLiteral("stop.fill"));
    else
        m_play->setLabel(QStringLiteral("Play Take"), QStringLiteral("play.fill"));
    m_play->setEnabled(session.canPlayTake());
    m_discard->setEnabled(session.canDiscard());

    const QString message = messageText();
    // An empty label is hidden rather than just cleared, so that it and its spacing take no room
    // above the button.
    m_message->setVisible(!message.isEmpty());
    m_message->setText(message);
    // Font and colour stay on the label between calls, so each branch sets both. An error differs
    // from a hint by its weight and its orange, not by its size.
    if (session.transientError()) {
        m_message->setFont(Theme::font(Theme::FontToken{11, QFont::Medium}));
        m_message->setStyleSheet(QStringLiteral("color: rgba(255, 159, 10, 95%);"));
    } else {
        m_message->setFont(Theme::font(Theme::FontToken{11, QFont::Normal}));
        m_message->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 42%);"));
    }
    m_addToAssets->setVisible(reviewing);
    m_addToAssets->setBusy(session.isPublishing());
    m_addToAssets->setEnabled(session.canPublish());
    // This also repaints the clock, since refresh runs whenever the elapsed time changes.
    static_cast<RecordingMeterView *>(m_meter)->stateChanged();
}

const NumericTextTransition &AudioRecordingDraftModalView::statusTransition() const
{
    return static_cast<const RecordingMeterView *>(m_meter)->status();
}

void AudioRecordingDraftModalView::publish()
{
    // The take's move is the session's and lands whatever happens here; a modal closed
    // meanwhile only stops waiting for it.
    m_tasks.start([this]() -> QCoro::Task<> {
        // The wrapper ties only the waiting to this view's tasks; cancelling them gives up the
        // wait for the result.
        QCoro::Task<std::optional<QString>> publishing =
            unlessCancelled(m_session->publishCurrentTake(), m_tasks.token());
        const std::optional<QString> text = co_await std::move(publishing);
        // A cancelled wait must not reach the commit callback.
        if (m_tasks.token().isCancelled())
            co_return;
        // Without a text there is nothing to commit, and the callback is not called.
        if (text && m_onCommit)
            m_onCommit(*text);
    });
}

void AudioRecordingDraftModalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A sheet restored from being minimized gets another show event while m_shown is still true,
    // and its session must not be prepared a second time.
    if (m_shown)
        return;
    m_shown = true;
    const QPointer<AudioRecordingDraftModalView> self(this);
    // Queued, so the session is prepared on a later pass of the event loop, after this show event
    // has been handled.
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The sheet can be hidden or destroyed between the request and this call. Its session
            // has then been torn down already and must not be prepared afterwards.
            if (self && self->m_shown)
                self->m_session->prepare();
        },
        Qt::QueuedConnection);
}

void AudioRecordingDraftModalView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimized sheet is hidden by the window system but has not gone: its take stays.
    if (!m_shown || event->spontaneous())
        return;
    // Cleared first, so that neither a further hide nor the destructor tears the session down
    // again. The callback comes last, when the session has already been ended, and nothing of the
    // view is used after it.
    m_shown = false;
    m_session->teardown();
    if (m_onDismiss)
        m_onDismiss();
}

void AudioRecordingDraftModalView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor::fromRgbF(0.115f, 0.115f, 0.125f));
    background.setColorAt(1, QColor::fromRgbF(0.085f, 0.085f, 0.095f));
    painter.fillRect(rect(), background);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in the sheet's own coordinates on top of the background. Child widgets are painted
    // after their parent, so the disc, the status and the clock lie over the glow, which shows
    // through the nearly clear disc.
    static_cast<const RecordingMeterView *>(m_meter)->drawGlow(painter);
}

QStringList AudioRecordingDraftModalView::visibleButtonLabels() const
{
    QStringList labels;
    for (ModalButton *button : {m_record, m_cancel, m_pause, m_stop, m_play, m_discard, m_addToAssets})
        if (button->isVisibleTo(this))
            labels << button->label();
    return labels;
}

ModalButton *AudioRecordingDraftModalView::buttonLabelled(const QString &label) const
{
    // Searches hidden buttons too, by the exact label they have now: "Pause" finds nothing while
    // the button reads "Resume", and "Stop" does not match "Stop Playback". If no label fits, the
    // result is null.
    for (ModalButton *button : {m_record, m_cancel, m_pause, m_stop, m_play, m_discard, m_addToAssets})
        if (button->label() == label)
            return button;
    return nullptr;
}

} // namespace quorvel
