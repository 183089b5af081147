/*
 * Defines an error value made of a case and a text payload, created through the static factories
 * and readable either as a QString or through what().
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <string>

namespace quorvel {

// The errors of the chat threads store, each with its user-facing text.
class FCPChatThreadsStoreError : public QuorvelError {
public:
    enum class Case { invalidSidecar, threadLimit, missingThread, invalidAgentModel, invalidTitle, agentLocked };

    static FCPChatThreadsStoreError invalidSidecar(const QString &detail) { return {Case::invalidSidecar, detail}; }
    // The number is kept as text: a limit of 16 gives the payload "16".
    static FCPChatThreadsStoreError threadLimit(int limit) { return {Case::threadLimit, QString::number(limit)}; }
    static FCPChatThreadsStoreError missingThread(const QUuid &id);
    static FCPChatThreadsStoreError invalidAgentModel(const QString &modelId) { return {Case::invalidAgentModel, modelId}; }
    static FCPChatThreadsStoreError invalidTitle() { return {Case::invalidTitle}; }
    static FCPChatThreadsStoreError agentLocked() { return {Case::agentLocked}; }

    Case errorCase() const { return m_case; }
    // The detail, the limit, the thread id or the model id the case carries.
    const QString &payload() const { return m_payload; }
    QString description() const;
    // The pointer leads into m_what and is good only as long as this error object lives.
    const char *what() const noexcept override { return m_what.c_str(); }

    // m_what is left out because it is derived from the two compared members.
    bool operator==(const FCPChatThreadsStoreError &other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

private:
    // Not explicit, so that the factories can return a braced list; the cases without a payload
    // leave it empty.
    FCPChatThreadsStoreError(Case errorCase, QString payload = {});

    Case m_case;
    QString m_payload;
    std::string m_what;
};

} // namespace quorvel
