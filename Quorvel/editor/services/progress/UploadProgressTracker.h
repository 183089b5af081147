#pragma once

#include "Quorvel/editor/services/progress/CornerNotificationProgressProviding.h"
#include "Quorvel/editor/services/progress/CornerNotificationStates.h"
#include "Quorvel/editor/services/progress/ProgressTaskHandle.h"
#include "Quorvel/editor/services/progress/UploadProgressAggregator.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/StringEnum.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The progress of bringing assets into a project: one active session that the corner
// notification shows, and at most one agentic session waiting behind a user's session. A
// session's overall progress is the weighted sum (0.1, 0.6, 0.3) of three step fractions that
// only grow: admission, conversion and upload, and the processing after the upload, whose length
// cannot be measured and so may advance by itself towards 0.99.
//
// Lives on the main thread, like its two timed tasks (the asymptotic step-3 ticks and the
// completion animation): every write happens there, and a task checks on that thread that it is
// still the current one before it writes. No operation fails; an absent id or one that names
// neither session is ignored. changed() follows every change of the observable properties.
class UploadProgressTracker : public CornerNotificationProgressProviding {
    Q_OBJECT
public:
    enum class SessionKind { userInitiated, agentic };
    // complete and failed end a session; the other five are working phases.
    // `exportPhase` is the phase "export" (a reserved word in C++).
    enum class Phase { exportPhase, ingest, upload, preprocess, finalize, complete, failed };

    static constexpr double asymtoticProgressRate = 0.03;
    static constexpr Clock::Duration asymtoticProgressInterval = std::chrono::milliseconds(500);
    static constexpr Clock::Duration completionAnimationStep = std::chrono::milliseconds(50);

    // An idle tracker with an empty queue; its tasks sleep on `clock`.
    explicit UploadProgressTracker(std::shared_ptr<Clock> clock = Clock::shared(), QObject *parent = nullptr);
    ~UploadProgressTracker() override;

    // One session's state. The active session is published through the getters below; the
    // queued one is never published.
    struct SessionSnapshot {
        QUuid sessionId;
        SessionKind sessionKind = SessionKind::userInitiated;
        Phase phase = Phase::exportPhase;
        std::optional<QString> statusText;
        double step1Progress = 0;
        double step2Progress = 0;
        double step3Progress = 0;
        QList<UploadNotificationAssetStatus> assets;
        std::exception_ptr error;
    };

    // ---- The active session (observable) ----------------------------------------------------
    std::optional<double> progressValue() const override { return m_progressValue; }
    std::optional<QString> progressPercentText() const override;
    std::optional<QUuid> sessionId() const;
    std::optional<SessionKind> sessionKind() const;
    std::optional<Phase> phase() const;
    std::optional<QString> statusText() const;
    QList<UploadNotificationAssetStatus> assets() const;
    std::exception_ptr error() const;
    // A session is shown and works: its phase is neither complete nor failed.
    bool isActive() const;
    // The active session's step fractions; 0 when idle.
    double step1Progress() const;
    double step2Progress() const;
    double step3Progress() const;

    const std::optional<SessionSnapshot> &queuedAgenticSession() const { return m_queuedAgenticSession; }
    const std::optional<QUuid> &asymptoticProgressSessionId() const { return m_asymptoticProgressSessionId; }
    // Whether the asymptotic step-3 task runs; callers start it only when it does not.
    bool hasAsymptoticProgressTask() const { return m_asymptoticTask.isRunning(); }

    // ---- Operations ---------------------------------------------------------------------------
    // A new session: it becomes active, unless it is agentic and a user's session works, in
    // which case it waits in the queue (replacing what waited there). A user's session sends a
    // working agentic session to the queue with the progress it had.
    QUuid beginSession(SessionKind kind, const QString &statusText, Phase phase);
    // A phase that ends the active session (complete, failed) also stops its asymptotic ticks.
    void updatePhase(const std::optional<QUuid> &sessionId, Phase phase,
                     const std::optional<QString> &statusText = std::nullopt);
    void updateAssets(const QList<UploadNotificationAssetStatus> &assets, const std::optional<QUuid> &sessionId);
    // Each keeps the larger of the stored and the given fraction.
    void updateStep1Progress(double progress, const std::optional<QUuid> &sessionId);
    void updateStep2Progress(double progress, const std::optional<QUuid> &sessionId);
    void updateStep3Progress(double progress, const std::optional<QUuid> &sessionId);
    // Phase complete and every fraction 1.0; the active session then runs its completion animation.
    void completeSession(const std::optional<QUuid> &sessionId, const std::optional<QString> &statusText = std::nullopt);
    void failSession(const std::optional<QUuid> &sessionId, std::exception_ptr error,
                     const std::optional<QString> &statusText = std::nullopt);
    // As failSession(), keeping the session's error as it was.
    void markSessionFailed(const std::optional<QUuid> &sessionId, const std::optional<QString> &statusText = std::nullopt);
    void clearActiveSession(bool preserveQueuedAgentic);
    void activateQueuedAgenticSessionIfIdle();
    // Idle, queue empty, no task running.
    void reset();
    // Advances step 3 of the active (else the queued) session every 0.5 s by
    // ((1 − f) × 0.03)^1.5, never beyond 0.99. A session that has ended (complete or failed, by
    // any of the operations above) is never advanced.
    void startAsymptoticProgress();
    void cancelAsymptoticProgress();

private:
    void applySnapshot(const SessionSnapshot &snapshot);
    // Applies `change` to the addressed session: the active one is republished whole, the
    // queued one changed quietly. Gives whether a session was addressed.
    bool changeSession(const std::optional<QUuid> &sessionId, const std::function<void(SessionSnapshot &)> &change);
    bool isActiveSession(const QUuid &sessionId) const;
    void failAddressedSession(const std::optional<QUuid> &sessionId, const std::optional<QString> &statusText,
                              const std::optional<std::exception_ptr> &error);
    void startCompletionAnimation();
    void setProgressValue(std::optional<double> value);
    QCoro::Task<> runAsymptoticProgress(QUuid target, CancellationToken token);
    QCoro::Task<> runCompletionAnimation(CancellationToken token);

    std::shared_ptr<Clock> m_clock;
    UploadProgressAggregator m_progressAggregator;
    std::optional<SessionSnapshot> m_active;
    std::optional<double> m_progressValue;
    std::optional<SessionSnapshot> m_queuedAgenticSession;
    std::optional<QUuid> m_asymptoticProgressSessionId;
    ProgressTaskHandle m_asymptoticTask;
    ProgressTaskHandle m_completionTask;
    // Last: a timed task ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("UploadProgressTracker")};
};

template <>
struct coding::StringEnum<UploadProgressTracker::SessionKind> {
    static constexpr std::pair<UploadProgressTracker::SessionKind, const char *> cases[] = {
        {UploadProgressTracker::SessionKind::userInitiated, "userInitiated"},
        {UploadProgressTracker::SessionKind::agentic, "agentic"}};
};

template <>
struct coding::StringEnum<UploadProgressTracker::Phase> {
    static constexpr std::pair<UploadProgressTracker::Phase, const char *> cases[] = {
        {UploadProgressTracker::Phase::exportPhase, "export"}, {UploadProgressTracker::Phase::ingest, "ingest"},
        {UploadProgressTracker::Phase::upload, "upload"},      {UploadProgressTracker::Phase::preprocess, "preprocess"},
        {UploadProgressTracker::Phase::finalize, "finalize"},  {UploadProgressTracker::Phase::complete, "complete"},
        {UploadProgressTracker::Phase::failed, "failed"}};
};

} // namespace quorvel
