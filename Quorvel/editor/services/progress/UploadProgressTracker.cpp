/*
 * Tracks one active upload session and at most one waiting agentic session, and publishes the
 * active one's weighted progress. Updates name a session id; changeSession() routes them to the
 * active snapshot, which applySnapshot() republishes, or to the queued one, which changes
 * silently. Two cancellable tasks move values between updates: one creeps step 3 of its target
 * session forward, the other lifts the published total to 1. Activating, clearing or promoting a
 * session cancels both, so no leftover tick writes into what follows. A queued session comes
 * forward through activateQueuedAgenticSessionIfIdle(), not by itself.
 */
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/UuidText.h"

#include <QPointer>

#include <cmath>

namespace quorvel {

namespace {

const QString kLogCategory = QStringLiteral("UploadProgressTracker");

void log(const QString &message) { LogSink::info(kLogCategory, message); }

// The "[NOTIF-DEBUG]" trace of the notification's life: composed for debug builds only.
void notifDebug([[maybe_unused]] const QString &line)
{
#ifndef NDEBUG
    LogSink::write(LogSink::Level::debug, kLogCategory, line);
#endif
}

template <class E>
QString rawOrNil(const std::optional<E> &value)
{
    return value ? toRaw(*value) : QStringLiteral("nil");
}

QString idOrNil(const std::optional<QUuid> &id) { return id ? uuidText(*id) : QStringLiteral("nil"); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// One asymptotic step: shrinking increments towards 0.99, which it never passes.
double nextAsymptoticStep(double fraction)
{
    // The increment is the remaining distance times the rate, to the power 1.5, so halving the
    // distance shrinks the step to about 0.35 of its size.
    const double next =
        std::min(fraction + std::pow((1 - fraction) * UploadProgressTracker::asymtoticProgressRate, 1.5), 0.99);
    return std::clamp(next, 0.0, 1.0);
}

} // namespace

UploadProgressTracker::UploadProgressTracker(std::shared_ptr<Clock> clock, QObject *parent)
    : CornerNotificationProgressProviding(parent)
    , m_clock(std::move(clock))
{
}

UploadProgressTracker::~UploadProgressTracker() = default;

// ---- The active session ----------------------------------------------------------------------

std::optional<QString> UploadProgressTracker::progressPercentText() const
{
    // The qualified name reaches the free function; an unqualified one would find this member,
    // which takes no argument.
    return quorvel::progressPercentText(m_progressValue);
}

std::optional<QUuid> UploadProgressTracker::sessionId() const
{
    return m_active ? std::optional(m_active->sessionId) : std::nullopt;
}

std::optional<UploadProgressTracker::SessionKind> UploadProgressTracker::sessionKind() const
{
    return m_active ? std::optional(m_active->sessionKind) : std::nullopt;
}

std::optional<UploadProgressTracker::Phase> UploadProgressTracker::phase() const
{
    return m_active ? std::optional(m_active->phase) : std::nullopt;
}

std::optional<QString> UploadProgressTracker::statusText() const
{
    return m_active ? m_active->statusText : std::nullopt;
}

QList<UploadNotificationAssetStatus> UploadProgressTracker::assets() const
{
    return m_active ? m_active->assets : QList<UploadNotificationAssetStatus>();
}

// Null stands both for no session and for a session without a stored error.
std::exception_ptr UploadProgressTracker::error() const { return m_active ? m_active->error : nullptr; }

// A completed or failed session stays in m_active so that its result can still be read, but it no
// longer counts as active: a new session replaces it without queueing, and a queued one may be
// promoted over it.
bool UploadProgressTracker::isActive() const
{
    return m_active && m_active->phase != Phase::complete && m_active->phase != Phase::failed;
}

double UploadProgressTracker::step1Progress() const { return m_active ? m_active->step1Progress : 0; }
double UploadProgressTracker::step2Progress() const { return m_active ? m_active->step2Progress : 0; }
double UploadProgressTracker::step3Progress() const { return m_active ? m_active->step3Progress : 0; }

// Makes the snapshot the active session and derives the total from its three fractions, replacing
// whatever the completion animation last wrote. The signal comes after both writes, so a listener
// reads a session and a total that match.
void UploadProgressTracker::applySnapshot(const SessionSnapshot &snapshot)
{
    m_active = snapshot;
    m_progressValue =
        m_progressAggregator.weightedProgress(snapshot.step1Progress, snapshot.step2Progress, snapshot.step3Progress);
    emit changed();
}

// Writes the published total alone and leaves the session's fractions as they are; the next
// applySnapshot() computes the total from those fractions again.
void UploadProgressTracker::setProgressValue(std::optional<double> value)
{
    m_progressValue = value;
    emit changed();
}

bool UploadProgressTracker::isActiveSession(const QUuid &sessionId) const
{
    return m_active && m_active->sessionId == sessionId;
}

// Applies `change` to the session with this id, whether active or queued. An absent or unknown id
// returns false without calling `change`, so late updates for a replaced session are dropped.
bool UploadProgressTracker::changeSession(const std::optional<QUuid> &sessionId,
                                          const std::function<void(SessionSnapshot &)> &change)
{
    if (!sessionId)
        return false;
    if (isActiveSession(*sessionId)) {
        // The change runs on a copy, so the session and its total are published together under one
        // changed().
        SessionSnapshot snapshot = *m_active;
        change(snapshot);
        applySnapshot(snapshot);
        return true;
    }
    if (m_queuedAgenticSession && m_queuedAgenticSession->sessionId == *sessionId) {
        // The queued session is not on show, so there is no signal and no total here; its
        // fractions are weighed when it is promoted.
        change(*m_queuedAgenticSession);
        return true;
    }
    return false;
}

// ---- Sessions ----------------------------------------------------------------------------------

QUuid UploadProgressTracker::beginSession(SessionKind kind, const QString &statusText, Phase phase)
{
    notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker.beginSession() called | kind=%1 phase=%2 "
                              "statusText=%3 existingKind=%4 existingActive=%5")
                   .arg(toRaw(kind), toRaw(phase), statusText, rawOrNil(sessionKind()), boolText(isActive())));
    SessionSnapshot snapshot;
    // The fresh id is what lets changeSession() tell updates for this session from late ones for
    // an earlier session.
    snapshot.sessionId = QUuid::createUuid();
    snapshot.sessionKind = kind;
    snapshot.phase = phase;
    snapshot.statusText = statusText;

    // An agentic session never displaces a user's working session: it waits behind it.
    if (kind == SessionKind::agentic && sessionKind() == SessionKind::userInitiated && isActive()) {
        // The queue has one place: a second agentic session begun behind the same user session
        // replaces the first, whose id then matches nothing.
        m_queuedAgenticSession = snapshot;
        log(QStringLiteral("Queued agentic session %1").arg(uuidText(snapshot.sessionId)));
        notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker \u2192 QUEUED agentic session ") +
                   uuidText(snapshot.sessionId));
        return snapshot.sessionId;
    }
    // A user's session sends a working agentic one to the queue, with the progress it had.
    if (kind == SessionKind::userInitiated && sessionKind() == SessionKind::agentic && isActive())
        m_queuedAgenticSession = *m_active;

    // Both tasks must end before the new snapshot is published, or a pending animation tick would
    // write the old session's total over it. A session sent to the queue loses its running
    // estimate here too.
    cancelAsymptoticProgress();
    m_completionTask.cancel();
    applySnapshot(snapshot);
    log(QStringLiteral("Started session %1 kind=%2").arg(uuidText(snapshot.sessionId), toRaw(kind)));
    notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker \u2192 ACTIVATED session %1 kind=%2 phase=%3")
                   .arg(uuidText(snapshot.sessionId), toRaw(kind), toRaw(phase)));
    return snapshot.sessionId;
}

void UploadProgressTracker::updatePhase(const std::optional<QUuid> &sessionId, Phase phase,
                                        const std::optional<QString> &statusText)
{
    notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker.updatePhase() \u2192 phase=%1 sessionId=%2 "
                              "currentPhase=%3 statusText=%4")
                   .arg(toRaw(phase), idOrNil(sessionId), rawOrNil(this->phase()),
                        statusText.value_or(QStringLiteral("(unchanged)"))));
    // Ending a queued session, or naming an unknown one, leaves the active session's estimate
    // running.
    const bool endsActive = (phase == Phase::complete || phase == Phase::failed) && sessionId && isActiveSession(*sessionId);
    // Reaching Phase::complete this way keeps the fractions where they stand; completeSession() is
    // what fills them and starts the animation. An absent text keeps the previous one.
    changeSession(sessionId, [&](SessionSnapshot &session) {
        session.phase = phase;
        if (statusText)
            session.statusText = statusText;
    });
    // An ended session shows where it stopped: no tick may move it on.
    if (endsActive)
        cancelAsymptoticProgress();
}

void UploadProgressTracker::updateAssets(const QList<UploadNotificationAssetStatus> &assets,
                                         const std::optional<QUuid> &sessionId)
{
    changeSession(sessionId, [&](SessionSnapshot &session) { session.assets = assets; });
}

void UploadProgressTracker::updateStep1Progress(double progress, const std::optional<QUuid> &sessionId)
{
    // Progress never moves back: a report of 0.4 after 0.7 leaves 0.7, though an active session
    // still emits changed().
    changeSession(sessionId, [&](SessionSnapshot &s) { s.step1Progress = std::max(s.step1Progress, progress); });
}

void UploadProgressTracker::updateStep2Progress(double progress, const std::optional<QUuid> &sessionId)
{
    changeSession(sessionId, [&](SessionSnapshot &s) { s.step2Progress = std::max(s.step2Progress, progress); });
}

void UploadProgressTracker::updateStep3Progress(double progress, const std::optional<QUuid> &sessionId)
{
    // Reports and estimate ticks meet here and the larger value wins: with the estimate at 0.6, a
    // report of 0.5 changes nothing, while one of 0.8 becomes the base of the next tick.
    changeSession(sessionId, [&](SessionSnapshot &s) { s.step3Progress = std::max(s.step3Progress, progress); });
}

void UploadProgressTracker::completeSession(const std::optional<QUuid> &sessionId,
                                            const std::optional<QString> &statusText)
{
    notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker.completeSession() \u2192 sessionId=%1 currentPhase=%2")
                   .arg(idOrNil(sessionId), rawOrNil(phase())));
    // A queued session that completes gets full fractions but no animation, because the published
    // total belongs to the active one.
    const bool completesActive = sessionId && isActiveSession(*sessionId);
    changeSession(sessionId, [&](SessionSnapshot &session) {
        session.phase = Phase::complete;
        if (statusText)
            session.statusText = statusText;
        session.step1Progress = session.step2Progress = session.step3Progress = 1.0;
    });
    if (completesActive)
        startCompletionAnimation();
}

void UploadProgressTracker::failSession(const std::optional<QUuid> &sessionId, std::exception_ptr error,
                                        const std::optional<QString> &statusText)
{
    failAddressedSession(sessionId, statusText, error);
}

void UploadProgressTracker::markSessionFailed(const std::optional<QUuid> &sessionId,
                                              const std::optional<QString> &statusText)
{
    failAddressedSession(sessionId, statusText, std::nullopt);
}

// The shared path of both failure calls. The outer optional separates "keep the stored error"
// (nullopt, from markSessionFailed()) from "store this pointer", which may itself be null (from
// failSession()).
void UploadProgressTracker::failAddressedSession(const std::optional<QUuid> &sessionId,
                                                 const std::optional<QString> &statusText,
                                                 const std::optional<std::exception_ptr> &error)
{
    const bool failsActive = sessionId && isActiveSession(*sessionId);
    changeSession(sessionId, [&](SessionSnapshot &session) {
        session.phase = Phase::failed;
        if (error)
            session.error = *error;
        if (statusText)
            session.statusText = statusText;
    });
    // The fractions are not touched, so the bar stays where the failure found it once the estimate
    // stops.
    if (failsActive)
        cancelAsymptoticProgress();
}

// Empties the active place and makes the progress absent rather than 0. A preserved queued session
// keeps waiting: promoting it takes a separate call to activateQueuedAgenticSessionIfIdle().
void UploadProgressTracker::clearActiveSession(bool preserveQueuedAgentic)
{
    notifDebug(QStringLiteral("[NOTIF-DEBUG] UploadProgressTracker.clearActiveSession() \u2192 previousPhase=%1 "
                              "previousKind=%2 preserveQueuedAgentic=%3")
                   .arg(rawOrNil(phase()), rawOrNil(sessionKind()), boolText(preserveQueuedAgentic)));
    cancelAsymptoticProgress();
    m_completionTask.cancel();
    m_active.reset();
    m_progressValue.reset();
    if (!preserveQueuedAgentic)
        m_queuedAgenticSession.reset();
    emit changed();
}

void UploadProgressTracker::activateQueuedAgenticSessionIfIdle()
{
    if (isActive() || !m_queuedAgenticSession)
        return;
    // The queue is emptied before applySnapshot() signals, so a listener never finds the same
    // session both active and queued, and a nested call finds nothing left to promote.
    const SessionSnapshot promoted = *std::exchange(m_queuedAgenticSession, std::nullopt);
    // An estimate that was advancing this session while it waited ends here as well; it goes on
    // only after another startAsymptoticProgress().
    cancelAsymptoticProgress();
    m_completionTask.cancel();
    applySnapshot(promoted);
}

void UploadProgressTracker::reset()
{
    // Passing false drops the queued session along with the active one.
    clearActiveSession(false);
    cancelAsymptoticProgress();
    m_completionTask.cancel();
}

// ---- Timed tasks -------------------------------------------------------------------------------

void UploadProgressTracker::startAsymptoticProgress()
{
    cancelAsymptoticProgress();
    // Only a working session advances: a failed or completed one keeps the progress it ended with.
    const auto works = [](const std::optional<SessionSnapshot> &session) {
        return session && session->phase != Phase::complete && session->phase != Phase::failed;
    };
    // The active place comes first. A queued session is chosen only when that place is empty, so a
    // failed or completed session still held there means no target at all.
    std::optional<QUuid> target;
    if (works(m_active))
        target = m_active->sessionId;
    else if (!m_active && works(m_queuedAgenticSession))
        target = m_queuedAgenticSession->sessionId;
    if (!target)
        return;
    // Set before the task starts, because the task compares it with its own target after each
    // sleep and ends on a mismatch.
    m_asymptoticProgressSessionId = target;
    // The id and token are passed by value into the coroutine, whose frame keeps them after this
    // function has returned.
    m_tasks.start([this, target = *target, token = m_asymptoticTask.restart(m_tasks.token())] {
        return runAsymptoticProgress(target, token);
    });
}

void UploadProgressTracker::cancelAsymptoticProgress()
{
    m_asymptoticTask.cancel();
    m_asymptoticProgressSessionId.reset();
}

QCoro::Task<> UploadProgressTracker::runAsymptoticProgress(QUuid target, CancellationToken token)
{
    // The tracker may be destroyed while the task sleeps, so `self` is checked after each sleep
    // before any member is used, and the clock is held by its own shared pointer.
    QPointer<UploadProgressTracker> self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    // The loop does not stop at 0.99: it keeps ticking until the token is cancelled or a check
    // below ends it. The sleep comes first, so nothing moves until one interval has passed.
    while (!token.isCancelled()) {
        try {
            co_await sleep(asymtoticProgressInterval, token, clock);
        } catch (const CancelledError &) {
            co_return;
        }
        // Resumed on the tracker's thread: a completion, reset or new task that came first has
        // cancelled the token, and nothing more is written.
        if (!self || token.isCancelled() || self->m_asymptoticProgressSessionId != target)
            co_return;
        const bool isActive = self->isActiveSession(target);
        // Read afresh on each tick, so a step-3 report that overtook the estimate is where the
        // next step begins.
        const double fraction = isActive ? self->m_active->step3Progress
                                : self->m_queuedAgenticSession && self->m_queuedAgenticSession->sessionId == target
                                    ? self->m_queuedAgenticSession->step3Progress
                                    : 0.0;
        const double next = nextAsymptoticStep(fraction);
        // The other two fractions are not touched by the step-3 update, so the total is known now.
        const std::optional<double> total =
            isActive ? std::optional(self->m_progressAggregator.weightedProgress(
                           self->m_active->step1Progress, self->m_active->step2Progress, next))
                     : std::nullopt;
        // Going through the update keeps the larger value: a fraction already at 1.0 gives a next
        // step of 0.99 and stays at 1.0.
        self->updateStep3Progress(next, target);
        if (total)
            log(QStringLiteral("Asymptotic progress (step3): %1, total: %2").arg(formatFixed(next, 2), formatFixed(*total, 2)));
    }
}

void UploadProgressTracker::startCompletionAnimation()
{
    // The estimate has to stop first, since each of its ticks on the active session would
    // recompute the total and overwrite the animation's value.
    cancelAsymptoticProgress();
    m_tasks.start([this, token = m_completionTask.restart(m_tasks.token())] { return runCompletionAnimation(token); });
}

QCoro::Task<> UploadProgressTracker::runCompletionAnimation(CancellationToken token)
{
    QPointer<UploadProgressTracker> self(this);
    const std::shared_ptr<Clock> clock = m_clock;
    // completeSession() has set every fraction to 1.0 before it starts the animation, so the
    // climb ends at once there; it runs 0.01 per 50 ms from wherever the value stands.
    double current = m_progressValue.value_or(0);
    while (current < 1) {
        // From 0.985 the loop writes 0.995, then 1.0, where the cap cuts off 1.005; `current`
        // itself is not capped, which ends the loop.
        setProgressValue(std::min(current + 0.01, 1.0));
        try {
            co_await sleep(completionAnimationStep, token, clock);
        } catch (const CancelledError &) {
            co_return;
        }
        // A clear, reset or new session cancelled the token first: their state stays.
        if (!self || token.isCancelled())
            co_return;
        current += 0.01;
    }
    // This is the only write when the value already stands at 1 and the loop is skipped. After a
    // climb it repeats the full value, so rounding in the 0.01 steps cannot leave the bar short.
    self->setProgressValue(1.0);
}

} // namespace quorvel
