#pragma once

#include "shared/protocol/ChatModels.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QHash>
#include <QUuid>

#include <functional>

namespace quorvel {

class ChatProjectHost;

// The thumbs of assistant messages: what the user chose for each message, reported to the
// backend in the background; the choice stays as the user set it whatever the backend answers.
// Main thread only.
class ChatMessageFeedback {
public:
    // `projectHost` gives the bound project view model (none: nothing is reported);
    // `selectionsChanged` runs when a message's thumb changes.
    ChatMessageFeedback(std::function<ChatProjectHost *()> projectHost, std::function<void()> selectionsChanged);

    const QHash<QUuid, ChatFeedbackSentimentModel> &selections() const { return m_selections; }
    // A click on a thumb: sets it, or takes it back when it is the one already set.
    void setFeedback(ChatFeedbackSentimentModel sentiment, QUuid messageId);

private:
    QCoro::Task<> submitFeedback(QUuid messageId, ChatFeedbackSentimentModel sentiment, bool isActive);

    std::function<ChatProjectHost *()> m_projectHost;
    std::function<void()> m_selectionsChanged;
    QHash<QUuid, ChatFeedbackSentimentModel> m_selections;
    // Last: a report's wait ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("ChatMessageFeedback")};
};

} // namespace quorvel
