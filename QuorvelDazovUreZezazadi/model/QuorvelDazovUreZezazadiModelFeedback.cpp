// Thumbs and reports on assistant bubbles: when they are offered, the optimistic selection,
// deliveries of one message in click order, and the roll-back of a failed latest click.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;
using Sentiment = QuorvelFCPFeedbackClient::Sentiment;

namespace {

// Tells the next delivery of the same message that this one has ended, on every path.
class FinishedSignal {
public:
    explicit FinishedSignal(OneShot<> finished) : m_finished(std::move(finished)) {}
    ~FinishedSignal() { m_finished.resume(); }
    FinishedSignal(const FinishedSignal &) = delete;
    FinishedSignal &operator=(const FinishedSignal &) = delete;

private:
    OneShot<> m_finished;
};

const QString kSignInToSendFeedback = QStringLiteral("Sign in to send feedback.");

} // namespace

QUuid Model::recordFeedbackTurnStart(const QUuid &threadID, const std::optional<QSet<QUuid>> &assistantMessageIDs)
{
    const QUuid token = QUuid::createUuid();
    auto snapshots = m_feedbackTurnStartSnapshotsByThreadID;
    snapshots.insert(threadID, {token, assistantMessageIDs});
    setFeedbackTurnStartSnapshotsByThreadID(std::move(snapshots));
    return token;
}

bool Model::isFeedbackAvailable(const QUuid &messageID) const
{
    if (!m_isSending)
        return true;
    if (!m_activeChatThreadID)
        return false;
    const auto snapshot = m_feedbackTurnStartSnapshotsByThreadID.constFind(*m_activeChatThreadID);
    if (snapshot == m_feedbackTurnStartSnapshotsByThreadID.constEnd() || !snapshot->assistantMessageIDs)
        return false;
    return snapshot->assistantMessageIDs->contains(messageID);
}

void Model::setMessageFeedback(Sentiment sentiment, const QUuid &messageID)
{
    if (!isWorkflowAuthenticated()) {
        setLastActionNote(kSignInToSendFeedback);
        return;
    }
    const auto found = m_messageFeedbackSelections.constFind(messageID);
    const std::optional<Sentiment> previous =
        found == m_messageFeedbackSelections.constEnd() ? std::nullopt : std::optional(*found);
    auto selections = m_messageFeedbackSelections;
    const bool isActive = previous != sentiment;
    if (isActive)
        selections.insert(messageID, sentiment);
    else
        selections.remove(messageID);
    setMessageFeedbackSelections(std::move(selections));

    const std::optional<QUuid> jobID = m_turnJobStamps.jobID(messageID);
    const auto earlierWrite = m_messageFeedbackWriteChains.constFind(messageID);
    const std::optional<OneShot<>> earlier = earlierWrite == m_messageFeedbackWriteChains.constEnd()
        ? std::nullopt
        : std::optional(earlierWrite->finished);
    const FeedbackWrite write{QUuid::createUuid(), OneShot<>()};
    m_messageFeedbackWriteChains.insert(messageID, write);
    deliverMessageFeedback(messageID, sentiment, isActive, m_activeChatThreadID, jobID, write.token, previous, earlier,
                           write.finished);
}

QCoro::Task<> Model::deliverMessageFeedback(QUuid messageID, Sentiment sentiment, bool isActive,
                                            std::optional<QUuid> threadID, std::optional<QUuid> jobID, QUuid token,
                                            std::optional<Sentiment> previousSelection, std::optional<OneShot<>> earlier,
                                            OneShot<> finished)
{
    FinishedSignal signalWhenDone(finished);
    QPointer<Model> self(this);
    if (earlier) {
        QCoro::Task<> waiting = earlier->wait();
        co_await std::move(waiting);
    }
    if (!self)
        co_return;
    QCoro::Task<std::optional<QString>> tokenCall = accessToken();
    std::optional<QString> accessTokenValue = co_await std::move(tokenCall);
    if (!self)
        co_return;
    auto sending = panelmodel::outcomeOf(QuorvelFCPFeedbackClient::sendThumb(
        messageID, sentiment, isActive, threadID, jobID, feedbackBaseURL(), std::move(accessTokenValue)));
    auto [failure] = co_await std::move(sending);
    if (!self)
        co_return;
    const bool isLatest = m_messageFeedbackWriteChains.value(messageID).token == token;
    if (failure) {
        const QString description = errorText(failure);
        PanelModelLog::write(QStringLiteral("[QuorvelFCPFeedback] thumb delivery failed: ") + description);
        setLastActionNote(QStringLiteral("Feedback could not be sent: ") + description);
        if (isLatest) {
            auto selections = m_messageFeedbackSelections;
            if (previousSelection)
                selections.insert(messageID, *previousSelection);
            else
                selections.remove(messageID);
            setMessageFeedbackSelections(std::move(selections));
        }
    }
    if (isLatest)
        m_messageFeedbackWriteChains.remove(messageID);
}

QCoro::Task<bool> Model::sendFeedbackReport(QString note, QuorvelFCPFeedbackClient::ReportCategory category,
                                            QUuid messageID)
{
    if (!isWorkflowAuthenticated()) {
        setLastActionNote(kSignInToSendFeedback);
        co_return false;
    }
    QPointer<Model> self(this);
    QCoro::Task<std::optional<QString>> tokenCall = accessToken();
    std::optional<QString> accessTokenValue = co_await std::move(tokenCall);
    if (!self)
        co_return false;
    const std::optional<QUuid> jobID = m_turnJobStamps.jobID(messageID);
    auto sending = panelmodel::outcomeOf(QuorvelFCPFeedbackClient::sendReport(
        note, category, messageID, m_activeChatThreadID, jobID, feedbackBaseURL(), std::move(accessTokenValue)));
    auto [failure] = co_await std::move(sending);
    if (failure)
        PanelModelLog::write(QStringLiteral("[QuorvelFCPFeedback] report delivery failed: ") + errorText(failure));
    co_return !failure;
}

} // namespace quorvel
