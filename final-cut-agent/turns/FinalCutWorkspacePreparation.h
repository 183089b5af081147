#pragma once

#include "final-cut-agent/broker/BrokerEventSink.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorvel {

enum class WorkspacePreparationMode { fullWorkspaceSnapshot, assetDiscoveryOnly };

struct WorkspacePreparationResult {
    bool success = false;
    QString statusText;
    QString outputText;
    std::optional<QString> workspacePath;
    QStringList externalVolumeNames;
};

// One refresh of a Final Cut chat workspace from its library: the scoped FCPXML export through
// QuorvelCLI (or the small synthesized library document when the export gives none), the
// workspace files, then either the chat turn's files or the media manifest. Every stage reports
// a progress text to the caller's event sink.
namespace FinalCutWorkspacePreparation {

// Throws FinalCutAgentBrokerError (invalidRequest) with the first failed rule's message.
void validate(const QuorvelFinalCutWorkspacePrepareRequest &request);
QString normalizedContextKind(const QuorvelFinalCutWorkspacePrepareRequest &request);
QString preparationScope(const QuorvelFinalCutWorkspacePrepareRequest &request, WorkspacePreparationMode mode);
QString exportScope(const QuorvelFinalCutWorkspacePrepareRequest &request, WorkspacePreparationMode mode);

// Blocks for the library gate, QuorvelCLI and the file work; never throws. The request has
// passed validate().
WorkspacePreparationResult prepareFinalCutWorkspace(const QuorvelFinalCutWorkspacePrepareRequest &request,
                                                    const BrokerEventSink &eventSink,
                                                    const std::optional<QString> &eventJobID,
                                                    WorkspacePreparationMode mode,
                                                    std::chrono::milliseconds exportDeadline = std::chrono::seconds(180));

// One status event, when there is a sink and a non-blank job id.
void sendPreflightProgress(const QString &text, const std::optional<QString> &jobID, const BrokerEventSink &eventSink);
void reportIndexingProgress(qint64 scanned, qint64 found, const std::optional<QString> &eventJobID,
                            const BrokerEventSink &eventSink);

QuorvelFinalCutLibraryInventoryReply libraryInventorySummary(const QList<QuorvelFinalCutLibraryInventoryReply::Event> &events);

// The two output texts trimmed, the non-empty ones joined by one line feed.
QString joinedNonEmptyLines(const QString &first, const QString &second);

} // namespace FinalCutWorkspacePreparation

} // namespace quorvel
