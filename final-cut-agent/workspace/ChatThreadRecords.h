/*
 * Defines the records of the chat threads file and how they are coded. A sidecar holds a list of
 * thread records, each pairing a thread and its messages with the agent it is bound to. Each
 * record has one code() template that serves both reading and writing, so the two directions share
 * their keys; where older files differ, the branch on C::decoding separates them. The string
 * tables give the enum values their stored spelling.
 */
#pragma once

// The chat records of a workspace's chat threads file.

#include "platform/foundation/Coding.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

enum class ChatRoleModel { user, assistant, system };
enum class ChatInterruptionStatus { healthy, interrupted, failed };

} // namespace quorvel

template <>
struct quorvel::coding::StringEnum<quorvel::ChatRoleModel> {
    static constexpr const char *typeName = "ChatRoleModel";
    // These strings are what the file holds, so changing one would stop existing files from
    // matching. Renaming an enumerator is harmless as long as its string stays.
    static constexpr std::pair<ChatRoleModel, const char *> cases[] = {
        {ChatRoleModel::user, "user"}, {ChatRoleModel::assistant, "assistant"}, {ChatRoleModel::system, "system"}};
};

template <>
struct quorvel::coding::StringEnum<quorvel::ChatInterruptionStatus> {
    static constexpr const char *typeName = "ChatInterruptionStatus";
    static constexpr std::pair<ChatInterruptionStatus, const char *> cases[] = {
        {ChatInterruptionStatus::healthy, "healthy"},
        {ChatInterruptionStatus::interrupted, "interrupted"},
        {ChatInterruptionStatus::failed, "failed"}};
};

namespace quorvel {

struct ChatMessageModel {
    static constexpr const char *codingTypeName = "ChatMessageModel";
    // Gives a message made in code its own ID at once; decoding then replaces it with the stored
    // one.
    QUuid id = QUuid::createUuid();
    ChatRoleModel role = ChatRoleModel::user;
    QString text;
    QDateTime timestamp;
    ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("role", role);
        c.required("text", text);
        c.required("timestamp", timestamp);
        // Chosen at compile time, so the older flag is read but never written. A message with just
        // isInterrupted = true loads as interrupted; one that has a status ignores the flag, and
        // one with neither is healthy.
        if constexpr (C::decoding) {
            std::optional<ChatInterruptionStatus> status;
            c.optional("interruptionStatus", status);
            if (status) {
                interruptionStatus = *status;
            } else {
                // Older files carried only a flag.
                std::optional<bool> isInterrupted;
                c.optional("isInterrupted", isInterrupted);
                interruptionStatus = isInterrupted.value_or(false) ? ChatInterruptionStatus::interrupted
                                                                   : ChatInterruptionStatus::healthy;
            }
        } else if (interruptionStatus != ChatInterruptionStatus::healthy) {
            // Healthy is left out of the file, which is lossless because a missing status reads
            // back as healthy.
            c.required("interruptionStatus", interruptionStatus);
        }
    }
    // Compares ID and timestamp too, so two messages with the same text are still unequal.
    // endsWithUserMessage therefore compares role and text itself.
    bool operator==(const ChatMessageModel &) const = default;
};

struct ChatThreadModel {
    static constexpr const char *codingTypeName = "ChatThreadModel";
    // Unlike a message, a thread gets no generated ID: it stays null until createThread or the
    // decoder sets it.
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<ChatMessageModel> messages;
    // Absent until a turn reports a session or applyTurn takes one from the session state file.
    std::optional<QString> openCodeSessionId;
    std::optional<QString> openCodeParentSessionId;

    // A user or assistant message exists; system messages do not count.
    bool hasChatBegun() const
    {
        // Decides whether the thread's backend and model are locked, so a thread holding nothing
        // but system messages can still change its agent.
        for (const ChatMessageModel &message : messages) {
            if (message.role != ChatRoleModel::system)
                return true;
        }
        return false;
    }

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("title", title);
        c.required("createdAt", createdAt);
        c.required("updatedAt", updatedAt);
        c.required("messages", messages);
        c.optional("openCodeSessionId", openCodeSessionId);
        c.optional("openCodeParentSessionId", openCodeParentSessionId);
    }
    bool operator==(const ChatThreadModel &) const = default;
};

// Keeps display texts beside the identifiers, so code that changes one must update its partner, as
// turnContext does for the reasoning effort.
struct FCPThreadAgentBinding {
    static constexpr const char *codingTypeName = "FCPThreadAgentBinding";
    QString backendIdentifier;
    QString backendDisplayName;
    QString modelId;
    QString modelDisplayName;
    QString modelShortLabel;
    std::optional<QString> reasoningEffort;
    std::optional<QString> reasoningDisplayName;

    template <class C>
    void code(C &c)
    {
        c.required("backendIdentifier", backendIdentifier);
        c.required("backendDisplayName", backendDisplayName);
        c.required("modelId", modelId);
        c.required("modelDisplayName", modelDisplayName);
        c.required("modelShortLabel", modelShortLabel);
        c.optional("reasoningEffort", reasoningEffort);
        c.optional("reasoningDisplayName", reasoningDisplayName);
    }
    bool operator==(const FCPThreadAgentBinding &) const = default;
};

struct FCPChatThreadRecord {
    static constexpr const char *codingTypeName = "FCPChatThreadRecord";
    ChatThreadModel thread;
    FCPThreadAgentBinding agentBinding;

    template <class C>
    void code(C &c)
    {
        c.required("thread", thread);
        c.required("agentBinding", agentBinding);
    }
    bool operator==(const FCPChatThreadRecord &) const = default;
};

struct FCPChatThreadsSidecar {
    static constexpr const char *codingTypeName = "FCPChatThreadsSidecar";
    qint64 schemaVersion = 1;
    // May be empty; turns then fall back to a thread in the list, and deleteThread selects the
    // first one left.
    std::optional<QUuid> activeThreadId;
    // Read from older files only; never written.
    QMap<QString, QUuid> activeThreadIdsByHarness;
    // The order matters: createThread adds at the front and the fallbacks take the first entry.
    QList<FCPChatThreadRecord> threads;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.optional("activeThreadId", activeThreadId);
        // Loading an older file and saving it again drops this key.
        if constexpr (C::decoding)
            c.optionalOr("activeThreadIdsByHarness", activeThreadIdsByHarness, {});
        c.required("threads", threads);
    }
    // Includes the per-harness map, so a sidecar loaded from an older file differs from the same
    // one after a save and reload if that map had entries.
    bool operator==(const FCPChatThreadsSidecar &) const = default;
};

} // namespace quorvel
