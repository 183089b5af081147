#pragma once

#include "final-cut-agent/intents/FCPClientEventSink.h"
#include "final-cut-agent/intents/PrepRunSequencer.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "shared/protocol/ChatModels.h"
#include "shared/protocol/FCPThreadRecords.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

// The inputs of one preparation run, as the intent that started it gave them. The stages only
// read it.
struct PrepWorkhorseContext {
    QString workspacePath;
    std::optional<QString> libraryPath;
    std::optional<QString> assetScope;
    std::optional<QString> accessToken;
    std::optional<QString> userId;
    QUuid jobID;
    std::optional<QUuid> threadID;
    std::optional<FCPThreadAgentBinding> agentBinding;
    std::optional<QString> prompt;
    std::optional<QString> displayPrompt;
};

struct PrepChainContext : PrepWorkhorseContext {
    FCPClientEventSinkHandle eventSink; // empty: nothing is streamed

    PrepChainContext() = default;
    PrepChainContext(PrepWorkhorseContext workhorse, FCPClientEventSinkHandle sink)
        : PrepWorkhorseContext(std::move(workhorse)), eventSink(std::move(sink))
    {
    }
};

// Identity of one registered run.
struct PrepRunTag {
    QUuid chainID;
    QString normalizedWorkspacePath;
    std::shared_ptr<PrepRunSequencer> sequencer;
};

struct FCPWorkspaceBindingFacts {
    QString libraryPath;
    std::optional<QString> eventPath;
    std::optional<QString> eventName;
    std::optional<QString> projectName;
};

// What the stages of one run hand on to each other.
struct PrepRunState {
    PrepRunTag tag;
    std::optional<FCPWorkspaceBindingFacts> bindingFacts;
    std::optional<QString> libraryExportXML;
    bool libraryExportDegraded = false;
    QString libraryScope = QStringLiteral("library");
    int pendingEnrichCount = 0;
    std::optional<FCPResolvedTurnTarget> turnTarget;
    std::optional<QString> librarySnapshotPath;
    std::optional<QString> projectSnapshotPath;
};

} // namespace quorvel
