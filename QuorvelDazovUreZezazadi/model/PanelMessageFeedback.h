#pragma once

// Thumbs and reports on assistant bubbles: the optimistic selection, deliveries of one message
// in click order, and the roll-back of a failed latest click. Each goes with the job stamped on
// its message and the chat shown, to the hosted backend.

#include "QuorvelDazovUreZezazadi/model/QuorvelFCPFeedbackClient.h"

#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

class PanelTurnJobStamps;

class PanelMessageFeedback {
public:
    using Sentiment = QuorvelFCPFeedbackClient::Sentiment;
    using Selections = QHash<QUuid, Sentiment>;
    using AccessToken = std::function<QCoro::Task<std::optional<QString>>()>;
    // What the feedback reads and writes of the panel's published state.
    struct Published {
        // Only a signed-in workflow session may send feedback.
        std::function<bool()> isWorkflowSignedIn;
        std::function<const Selections &()> selections;
        std::function<void(Selections)> setSelections;
        std::function<std::optional<QUuid>()> activeThreadID;
        std::function<void(const QString &)> noteAction;
    };

    PanelMessageFeedback(const PanelTurnJobStamps &turnJobStamps, AccessToken accessToken, Published published);

    // The hosted backend that receives feedback; the runtime configuration's backend by default.
    void setFeedbackBaseURL(QUrl baseURL);
    QUrl feedbackBaseURL() const;

    // A click on a thumb: sets it, or takes it back when it is the one already set.
    void setMessageFeedback(Sentiment sentiment, const QUuid &messageID);
    // Whether the report reached the backend.
    QCoro::Task<bool> sendFeedbackReport(QString note, QuorvelFCPFeedbackClient::ReportCategory category,
                                         QUuid messageID);

private:
    // The delivery of one thumbs click; the next click on the same message waits for it.
    struct FeedbackWrite {
        QUuid token;
        OneShot<> finished;
    };
    QCoro::Task<> deliverMessageFeedback(QUuid messageID, Sentiment sentiment, bool isActive,
                                         std::optional<QUuid> threadID, std::optional<QUuid> jobID, QUuid token,
                                         std::optional<Sentiment> previousSelection, std::optional<OneShot<>> earlier,
                                         OneShot<> finished);

    const PanelTurnJobStamps &m_turnJobStamps;
    AccessToken m_accessToken;
    Published m_published;
    QHash<QUuid, FeedbackWrite> m_messageFeedbackWriteChains;
    std::optional<QUrl> m_feedbackBaseURL;
    // Last: the deliveries' waits end before the members they read go.
    TaskScope m_tasks{QStringLiteral("PanelMessageFeedback")};
};

} // namespace quorvel
