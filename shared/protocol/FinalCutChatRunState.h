#pragma once

#include "shared/protocol/ChatModels.h"

#include "platform/foundation/StringEnum.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// One message of the panel's chat transcript, as the panel draws it. Never encoded: it lives in
// memory only. Lists identify a message by `id` alone; equality compares all four fields.
struct FCPChatMessage {
    // Declaration order is the hash: assistant 0, user 1, status 2. No text form.
    enum class Role { assistant, user, status };

    QUuid id;
    Role role = Role::assistant;
    QString text;
    ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;

    friend bool operator==(const FCPChatMessage &, const FCPChatMessage &) = default;
};

inline size_t qHash(FCPChatMessage::Role role, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(role), seed);
}

// The phase of one run of a chat thread; its raw values equal the case names.
enum class FCPChatThreadRunPhase { preparingWorkspace, runningAgent, cancelling };

template <>
struct coding::StringEnum<FCPChatThreadRunPhase> {
    static constexpr const char *typeName = "FCPChatThreadRunPhase";
    static constexpr std::pair<FCPChatThreadRunPhase, const char *> cases[] = {
        {FCPChatThreadRunPhase::preparingWorkspace, "preparingWorkspace"},
        {FCPChatThreadRunPhase::runningAgent, "runningAgent"},
        {FCPChatThreadRunPhase::cancelling, "cancelling"},
    };
};

// A phase hashes as its raw value text.
inline size_t qHash(FCPChatThreadRunPhase phase, size_t seed = 0) noexcept
{
    return ::qHash(toRaw(phase), seed);
}

// The state of one run of a chat thread; only the phase changes after it is made. An absent
// job id differs from an empty one.
struct FCPChatThreadRunState {
    qint64 generation = 0;
    std::optional<QString> brokerJobID;
    FCPChatThreadRunPhase phase = FCPChatThreadRunPhase::preparingWorkspace;
    QString workspacePath;
    std::optional<QString> lastUserPrompt;

    friend bool operator==(const FCPChatThreadRunState &, const FCPChatThreadRunState &) = default;
};

} // namespace quorvel
