/*
 * Shows a thumb click at once in the published selections, then delivers it in a scoped task that
 * first waits for the previous delivery of the same message. The chain map holds the newest
 * delivery of a message, and its token tells a finishing delivery whether a later click has
 * replaced it. Only the newest one may roll the selection back or clear the map entry. Reports
 * share the sign-in check and the token and send steps, but the caller awaits them and they
 * neither queue nor touch the selections.
 */
#include "QuorvelDazovUreZezazadi/model/PanelMessageFeedback.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "QuorvelDazovUreZezazadi/model/PanelTurnJobStamps.h"

#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"

#include "platform/foundation/CancelledError.h"

namespace quorvel {

namespace {

using Sentiment = QuorvelFCPFeedbackClient::Sentiment;

// Tells the next delivery of the same message that this one has ended, on every path.
class FinishedSignal {
public:
    // Holds a copy of the signal whose other copy sits in the chain map, where the next click
    // picks it up to wait on.
    explicit FinishedSignal(OneShot<> finished) : m_finished(std::move(finished)) {}
    ~FinishedSignal() { m_finished.resume(); }
    FinishedSignal(const FinishedSignal &) = delete;
    FinishedSignal &operator=(const FinishedSignal &) = delete;

private:
    OneShot<> m_finished;
};

const QString kSignInToSendFeedback = QStringLiteral("Sign in to send feedback.");

} // namespace

PanelMessageFeedback::PanelMessageFeedback(const PanelTurnJobStamps &turnJobStamps, AccessToken accessToken,
                                           Published published)
    : m_turnJobStamps(turnJobStamps), m_accessToken(std::move(accessToken)), m_published(std::move(published))
{
}

void PanelMessageFeedback::setFeedbackBaseURL(QUrl baseURL)
{
    m_feedbackBaseURL = std::move(baseURL);
}

QUrl PanelMessageFeedback::feedbackBaseURL() const
{
    // Until a URL is set, the configured backend is looked up on each call rather than stored.
    return m_feedbackBaseURL.value_or(FeatureFlags::backendBaseURL());
}

// With no thumb set, a click on A selects A; a second click on A removes it; a click on B while A
// is set replaces A. The delivery is told which of these happened through isActive.
void PanelMessageFeedback::setMessageFeedback(Sentiment sentiment, const QUuid &messageID)
{
    if (!m_published.isWorkflowSignedIn()) {
        m_published.noteAction(kSignInToSendFeedback);
        return;
    }
    const Selections &current = m_published.selections();
    const auto found = current.constFind(messageID);
    const std::optional<Sentiment> previous = found == current.constEnd() ? std::nullopt : std::optional(*found);
    auto selections = current;
    // An empty optional compares unequal to any sentiment, so the first click on a message counts
    // as active.
    const bool isActive = previous != sentiment;
    if (isActive)
        selections.insert(messageID, sentiment);
    else
        selections.remove(messageID);
    m_published.setSelections(std::move(selections));

    // The job and the thread are taken at the click, so a delivery that has to queue still names
    // the ones that applied then.
    const std::optional<QUuid> jobID = m_turnJobStamps.jobID(messageID);
    // Must be read before the insert below overwrites the entry. No entry means no delivery is
    // pending and the new one need not wait.
    const auto earlierWrite = m_messageFeedbackWriteChains.constFind(messageID);
    const std::optional<OneShot<>> earlier = earlierWrite == m_messageFeedbackWriteChains.constEnd()
        ? std::nullopt
        : std::optional(earlierWrite->finished);
    const FeedbackWrite write{QUuid::createUuid(), OneShot<>()};
    // Registered before the task starts, because the delivery compares its token with this entry.
    m_messageFeedbackWriteChains.insert(messageID, write);
    m_tasks.start([this, messageID, sentiment, isActive, threadID = m_published.activeThreadID(), jobID,
                   token = write.token, previous, earlier, finished = write.finished] {
        return deliverMessageFeedback(messageID, sentiment, isActive, threadID, jobID, token, previous, earlier,
                                      finished);
    });
}

QCoro::Task<> PanelMessageFeedback::deliverMessageFeedback(QUuid messageID, Sentiment sentiment, bool isActive,
                                                           std::optional<QUuid> threadID, std::optional<QUuid> jobID,
                                                           QUuid token, std::optional<Sentiment> previousSelection,
                                                           std::optional<OneShot<>> earlier, OneShot<> finished)
{
    // Declared before the first wait, so a cancelled wait signals too; otherwise the next delivery
    // would stay waiting.
    FinishedSignal signalWhenDone(finished);
    if (earlier) {
        QCoro::Task<> waiting = earlier->wait(m_tasks.token());
        co_await std::move(waiting);
    }
    // Asked for only after the earlier delivery has ended, so a queued click does not send a token
    // fetched before its wait.
    QCoro::Task<std::optional<QString>> tokenCall = unlessCancelled(m_accessToken(), m_tasks.token());
    std::optional<QString> accessTokenValue = co_await std::move(tokenCall);
    // The thumb is the backend's once sent: it lands if the panel goes first, and only the wait ends.
    auto sending = unlessCancelled(panelmodel::outcomeOf(QuorvelFCPFeedbackClient::sendThumb(
                                       messageID, sentiment, isActive, threadID, jobID, feedbackBaseURL(),
                                       std::move(accessTokenValue))),
                                   m_tasks.token());
    auto [failure] = co_await std::move(sending);
    // If clicks 1 and 2 overlap, the map holds token 2: a failure of 1 is noted but leaves the
    // newer thumb alone. A missing entry yields a null token, which matches no delivery.
    const bool isLatest = m_messageFeedbackWriteChains.value(messageID).token == token;
    if (failure) {
        const QString description = errorText(failure);
        PanelModelLog::write(QStringLiteral("[QuorvelFCPFeedback] thumb delivery failed: ") + description);
        m_published.noteAction(QStringLiteral("Feedback could not be sent: ") + description);
        if (isLatest) {
            // Read afresh instead of restoring a copy from the click, so thumbs set on other
            // messages during the waits are kept.
            auto selections = m_published.selections();
            if (previousSelection)
                selections.insert(messageID, *previousSelection);
            else
                selections.remove(messageID);
            m_published.setSelections(std::move(selections));
        }
    }
    // An older delivery must leave the entry, or the next click would not wait for the newer one
    // still running.
    if (isLatest)
        m_messageFeedbackWriteChains.remove(messageID);
}

QCoro::Task<bool> PanelMessageFeedback::sendFeedbackReport(QString note,
                                                           QuorvelFCPFeedbackClient::ReportCategory category,
                                                           QUuid messageID)
{
    if (!m_published.isWorkflowSignedIn()) {
        m_published.noteAction(kSignInToSendFeedback);
        co_return false;
    }
    // The caller awaits this frame, not the feedback's scope: once the feedback goes, the waits
    // end with CancelledError and the frame answers false without reading it again.
    try {
        QCoro::Task<std::optional<QString>> tokenCall = unlessCancelled(m_accessToken(), m_tasks.token());
        std::optional<QString> accessTokenValue = co_await std::move(tokenCall);
        // Unlike a thumb, a report takes its job and thread after the token wait, not at the call.
        const std::optional<QUuid> jobID = m_turnJobStamps.jobID(messageID);
        auto sending = unlessCancelled(panelmodel::outcomeOf(QuorvelFCPFeedbackClient::sendReport(
                                           note, category, messageID, m_published.activeThreadID(), jobID,
                                           feedbackBaseURL(), std::move(accessTokenValue))),
                                       m_tasks.token());
        auto [failure] = co_await std::move(sending);
        // A failed delivery is only logged here; the caller learns of it through the false answer.
        if (failure)
            PanelModelLog::write(QStringLiteral("[QuorvelFCPFeedback] report delivery failed: ") + errorText(failure));
        co_return !failure;
    } catch (const CancelledError &) {
    }
    co_return false;
}

} // namespace quorvel
