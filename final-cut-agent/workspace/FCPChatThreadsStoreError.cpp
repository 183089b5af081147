/*
 * Builds the message of each chat store error once, at construction, from its case and payload.
 */
#include "final-cut-agent/workspace/FCPChatThreadsStoreError.h"

#include "platform/foundation/UuidText.h"

namespace quorvel {

FCPChatThreadsStoreError::FCPChatThreadsStoreError(Case errorCase, QString payload)
    : m_case(errorCase), m_payload(std::move(payload))
{
    // description() reads m_case and m_payload, so it runs only after both are set. Storing the
    // result lets the noexcept what() return a pointer without building a string.
    m_what = description().toStdString();
}

FCPChatThreadsStoreError FCPChatThreadsStoreError::missingThread(const QUuid &id)
{
    return {Case::missingThread, uuidText(id)};
}

QString FCPChatThreadsStoreError::description() const
{
    switch (m_case) {
    case Case::invalidSidecar:
        return QStringLiteral("Final Cut chat sidecar is invalid: ") + m_payload;
    case Case::threadLimit:
        return QStringLiteral("Final Cut chat is limited to ") + m_payload + QStringLiteral(" threads in one workspace.");
    case Case::missingThread:
        return QStringLiteral("Final Cut chat thread was not found: ") + m_payload;
    case Case::invalidAgentModel:
        return QStringLiteral("Unsupported Final Cut chat agent model: ") + m_payload;
    case Case::invalidTitle:
        return QStringLiteral("Thread title cannot be empty.");
    case Case::agentLocked:
        return QStringLiteral("The Final Cut chat agent is locked after the first message.");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new case lacks a text.
    return {};
}

} // namespace quorvel
