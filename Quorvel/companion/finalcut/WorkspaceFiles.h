#pragma once

#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The decoding models of the agent's workspace files, kept out of the public header.
namespace quorvel::WorkspaceFiles {

// A file that exists but does not decode; what() is the decoder's description.
class DecodeFailure : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

struct AgentBinding {
    std::optional<QString> backendIdentifier;
    std::optional<QString> backendDisplayName;
    std::optional<QString> modelDisplayName;
    std::optional<QString> reasoningDisplayName;
};

struct ThreadInfo {
    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> updatedAt;
    std::optional<int> messageCount; // "messages" are only counted
};

struct ThreadRecord {
    std::optional<AgentBinding> agentBinding;
    std::optional<ThreadInfo> thread;
};

struct ChatThreadsFile {
    std::optional<QString> activeThreadId;
    std::optional<QList<ThreadRecord>> threads;
};

// Nothing when the file cannot be read; throws DecodeFailure when it does not decode.
std::optional<ChatThreadsFile> readChatThreadsFile(const QString &path);
std::optional<QList<FinalCutManifestRecord>> readMediaManifest(const QString &path);
// Parses "updatedAt": internet date-time with, then without, fractional seconds.
std::optional<QDateTime> threadDate(const std::optional<QString> &text);

// The chat threads file with its undecodable case logged under `context`.
std::optional<ChatThreadsFile> loadChatThreads(const QString &workspace);

} // namespace quorvel::WorkspaceFiles
