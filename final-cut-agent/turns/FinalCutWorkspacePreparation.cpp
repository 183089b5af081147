#include "final-cut-agent/turns/FinalCutWorkspacePreparation.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/media/MediaDiscovery.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/MediaManifestWriter.h"
#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QFile>
#include <QUuid>

namespace quorvel::FinalCutWorkspacePreparation {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using Mode = WorkspacePreparationMode;

const QString refreshFailed = QStringLiteral("QuorvelFC broker could not refresh the Final Cut workspace.");
const QString refreshed = QStringLiteral("QuorvelFC workspace refreshed by the broker.");

QString plural(qint64 count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    return text && !trimmingWhitespaceAndNewlines(*text).isEmpty() ? text : std::nullopt;
}

// The broker's own wording for the failures of the export runner; a missing tool and a passed
// deadline already come as the broker's errors.
QString failureText(const std::exception &error)
{
    if (const auto *busy = dynamic_cast<const FCPLibraryAccessGateBusy *>(&error))
        return QStringLiteral("Final Cut library is busy with another operation; retry shortly. (") + busy->description()
            + QLatin1Char(')');
    return errorText(error);
}

// The library document of the run: the export, or the synthesized one after a degraded export.
struct LibraryDocument {
    QString xml;
    QString toolSummary;
    bool degraded = false;
};

// Gives nothing when the run ends here (a project scope without a document).
std::optional<LibraryDocument> exportLibrary(const QuorvelFinalCutWorkspacePrepareRequest &request, const QString &scope,
                                             const QString &cliScope, const QString &workspace,
                                             const std::function<void(const QString &)> &progress,
                                             std::chrono::milliseconds deadline, WorkspacePreparationResult &failure)
{
    const QString outputPath = Paths::privateTemporaryRoot() + QStringLiteral("/quorvel-fcp-export-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".fcpxml");
    struct Removal {
        QString path;
        ~Removal() { QFile::remove(path); }
    } removal{outputPath};
    const QStringList arguments =
        FCPBrokerExportCLI::exportArguments(request.libraryPath, cliScope, outputPath, request.projectName, request.eventName);
    const FCPBrokerExportCLI::CLIRun run =
        FCPBrokerExportCLI::runBrokerCLI(arguments, request.libraryPath, request.accessToken, workspace,
                                   deadline, request.userID);
    // An export past the FCPXML read cap ends the run with the cap's own error before it is read.
    if (run.exitCode == 0)
        QuorvelFCPMediaDiscoveryService::checkFCPXMLSize(outputPath);
    const std::optional<QString> xml = FCPBrokerExportCLI::readExportedText(run.exitCode, outputPath);
    if (xml) {
        progress(QStringLiteral("Exported Final Cut ") + scope + QStringLiteral("-scoped FCPXML."));
        return LibraryDocument{*xml, run.standardOutput, false};
    }
    const QString status = QString::number(run.exitCode);
    if (scope == QLatin1String("project")) {
        failure.statusText = QStringLiteral("QuorvelFC broker FCPXML export failed with exit code ") + status + QLatin1Char('.');
        failure.outputText = joinedNonEmptyLines(run.standardOutput, run.standardError);
        return std::nullopt;
    }
    const QString warning = QStringLiteral("⚠️ Final Cut ") + scope + QStringLiteral("-scoped export unavailable (exit ") + status
        + QStringLiteral("); indexing on-disk media only, without Final Cut browser metadata.");
    progress(warning);
    return LibraryDocument{FCPBrokerExportCLI::synthesizedLibraryFCPXML(request.libraryPath, scope, request.eventName),
                           joinedNonEmptyLines(warning, joinedNonEmptyLines(run.standardOutput, run.standardError)), true};
}

QStringList manifestVolumeNames(const QString &workspace)
{
    try {
        QStringList paths;
        for (const QuorvelFCPMediaManifestRecord &record : MediaManifestFile::read(workspace).records)
            paths << record.resolvedPath;
        return QuorvelFCPMediaDiscoveryService::externalVolumeNames(paths);
    } catch (const std::exception &) {
        return {};
    }
}

// Media discovery and the manifest; gives the summary lines and whether the scan was bounded.
std::pair<QString, bool> indexMedia(const QuorvelFinalCutWorkspacePrepareRequest &request, const QString &workspace,
                                    bool degraded, const std::optional<QString> &eventJobID,
                                    const BrokerEventSink &eventSink, QStringList &volumeNames)
{
    namespace Discovery = QuorvelFCPMediaDiscoveryService;
    sendPreflightProgress(QStringLiteral("Indexing files in ") + request.assetScope + QStringLiteral(" scope..."), eventJobID,
                          eventSink);
    const QuorvelFinalCutWorkspacePaths paths(workspace);
    const QList<QuorvelFCPDiscoveredMedia> documentMedia = Discovery::discoverMedia(paths.currentLibraryXML, request.eventName);
    Discovery::ScopedWalkRequest walk{request.assetScope, request.libraryPath, request.eventPath, request.eventName, workspace,
                           [&](qint64 scanned, qint64 found) { reportIndexingProgress(scanned, found, eventJobID, eventSink); }};
    const Discovery::ScopedMediaResult scanned = Discovery::enumerateScopedMediaFiles(walk);
    const QList<QuorvelFCPDiscoveredMedia> merged = Discovery::mergeDiscoveredMedia(documentMedia, scanned.media);
    volumeNames = Discovery::attachExternalVolumeNames(merged);
    sendPreflightProgress(QStringLiteral("Writing asset manifest for ") + plural(merged.size(), QStringLiteral("media item"))
                              + QStringLiteral("..."),
                          eventJobID, eventSink);
    const QuorvelFCPMediaManifestWriteResult written =
        Discovery::writeManifest(workspace, request.assetScope, merged, request.libraryPath, degraded);
    QStringList lines{QStringLiteral("Indexed ") + plural(written.state.readyCount(), QStringLiteral("ready Final Cut media item"))
                          + QLatin1Char('.'),
                      QStringLiteral("Timeline media discovered: ") + QString::number(documentMedia.size()) + QLatin1Char('.'),
                      QStringLiteral("Scoped media discovered: ") + QString::number(scanned.media.size()) + QLatin1Char('.'),
                      QStringLiteral("State file: .quorvel/fcp_media_manifest.json")};
    if (scanned.truncated)
        lines << QStringLiteral("⚠️ Media coverage bounded: the in-scope file scan hit a safety limit and stopped early, so "
                                "some in-scope media may be MISSING (indexed ")
                + plural(scanned.media.size(), QStringLiteral("scoped media item")) + QStringLiteral(" before the cap).");
    return {trimmingWhitespaceAndNewlines(lines.join(QLatin1Char('\n'))), scanned.truncated};
}

} // namespace

QString joinedNonEmptyLines(const QString &first, const QString &second)
{
    QStringList lines;
    for (const QString &text : {trimmingWhitespaceAndNewlines(first), trimmingWhitespaceAndNewlines(second)})
        if (!text.isEmpty())
            lines << text;
    return lines.join(QLatin1Char('\n'));
}

QString normalizedContextKind(const QuorvelFinalCutWorkspacePrepareRequest &request)
{
    const QString kind = trimmingWhitespaceAndNewlines(request.contextKind.value_or(QString())).toLower();
    return kind.isEmpty() ? QStringLiteral("project") : kind;
}

void validate(const QuorvelFinalCutWorkspacePrepareRequest &request)
{
    const auto refuse = [](const char *message) {
        throw FinalCutAgentBrokerError::invalidRequest(QString::fromUtf8(message));
    };
    const QString kind = normalizedContextKind(request);
    if (trimmingWhitespaceAndNewlines(request.libraryPath).isEmpty())
        refuse("libraryPath is required.");
    if (kind != QLatin1String("project") && kind != QLatin1String("event") && kind != QLatin1String("library"))
        refuse("contextKind must be project, event, or library.");
    if (kind == QLatin1String("project") && trimmingWhitespaceAndNewlines(request.projectName).isEmpty())
        refuse("projectName is required.");
    if (trimmingWhitespaceAndNewlines(request.workspacePath).isEmpty())
        refuse("workspacePath is required.");
}

QString preparationScope(const QuorvelFinalCutWorkspacePrepareRequest &request, WorkspacePreparationMode mode)
{
    const QString kind = normalizedContextKind(request);
    if (mode == Mode::fullWorkspaceSnapshot || kind != QLatin1String("project"))
        return kind;
    return trimmingWhitespaceAndNewlines(request.assetScope).toLower() == QLatin1String("event") ? QStringLiteral("event")
                                                                                                 : QStringLiteral("library");
}

QString exportScope(const QuorvelFinalCutWorkspacePrepareRequest &request, WorkspacePreparationMode mode)
{
    const QString scope = preparationScope(request, mode);
    return mode == Mode::fullWorkspaceSnapshot && scope == QLatin1String("project") ? QStringLiteral("library") : scope;
}

void sendPreflightProgress(const QString &text, const std::optional<QString> &jobID, const BrokerEventSink &eventSink)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(jobID.value_or(QString()));
    if (trimmed.isEmpty())
        return;
    try {
        eventSink.receiveEvent(encodeBrokerEvent({trimmed, QuorvelFinalCutAgentBrokerEvent::Kind::status, text}));
    } catch (const std::exception &) {
        // An event that cannot be encoded is dropped.
    }
}

void reportIndexingProgress(qint64 scanned, qint64 found, const std::optional<QString> &eventJobID,
                            const BrokerEventSink &eventSink)
{
    sendPreflightProgress(QStringLiteral("Indexing files (") + QString::number(scanned) + QStringLiteral(" scanned, ")
                              + QString::number(found) + QStringLiteral(" media found)..."),
                          eventJobID, eventSink);
}

QuorvelFinalCutLibraryInventoryReply libraryInventorySummary(const QList<QuorvelFinalCutLibraryInventoryReply::Event> &events)
{
    qint64 projects = 0;
    for (const auto &event : events)
        projects += event.projects.size();
    return {true, QString::number(events.size()) + QStringLiteral(" event(s), ") + QString::number(projects)
                      + QStringLiteral(" project(s)"),
            events};
}

WorkspacePreparationResult prepareFinalCutWorkspace(const QuorvelFinalCutWorkspacePrepareRequest &request,
                                                    const BrokerEventSink &eventSink,
                                                    const std::optional<QString> &eventJobID, WorkspacePreparationMode mode,
                                                    std::chrono::milliseconds exportDeadline)
{
    const QString workspace = Paths::standardized(request.workspacePath);
    const auto progress = [&](const QString &text) { sendPreflightProgress(text, eventJobID, eventSink); };
    WorkspacePreparationResult result{false, refreshFailed, {}, workspace, {}};
    try {
        progress(QStringLiteral("Preparing your Final Cut workspace…"));
        const QuorvelFinalCutWorkspacePaths paths(workspace);
        QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(paths);
        const QString scope = preparationScope(request, mode);
        progress(QStringLiteral("Exporting Final Cut ") + scope + QStringLiteral("-scoped FCPXML..."));
        const std::optional<LibraryDocument> document =
            exportLibrary(request, scope, exportScope(request, mode), workspace, progress, exportDeadline, result);
        if (!document)
            return result;

        progress(QStringLiteral("Writing workspace snapshot files..."));
        const bool full = mode == Mode::fullWorkspaceSnapshot;
        const WorkspaceBootstrapHost host{request.libraryPath, nonBlank(request.eventPath), nonBlank(request.eventName),
                                          request.projectName, scope, request.assetScope};
        withWorkspaceMetadataLock(workspace, [&] {
            return QuorvelFinalCutWorkspaceService::bootstrapWorkspace(
                workspace, document->xml, host,
                {.reuseExistingMetadata = !full, .writeLibraryFile = !(full && scope == QLatin1String("project"))});
        });
        if (full) {
            QuorvelFinalCutWorkspaceService::seedWorkspace(workspace);
            if (request.threadID) {
                std::optional<QString> projectXML;
                if (scope == QLatin1String("project"))
                    projectXML = QuorvelFinalCutWorkspaceService::projectXML(document->xml, request.projectName, request.eventName);
                QuorvelFinalCutWorkspaceService::writeThreadSnapshots(workspace, *request.threadID, document->xml, projectXML);
            }
            return {true, refreshed, document->toolSummary, workspace, manifestVolumeNames(workspace)};
        }
        QStringList volumeNames;
        const std::pair<QString, bool> indexed =
            indexMedia(request, workspace, document->degraded, eventJobID, eventSink, volumeNames);
        QStringList parts;
        for (const QString &part : {document->toolSummary, indexed.first})
            if (!part.isEmpty())
                parts << part;
        return {true,
                indexed.second ? QStringLiteral("QuorvelFC workspace refreshed by the broker (⚠️ media coverage bounded — "
                                                "some in-scope media may be missing).")
                               : refreshed,
                parts.join(QStringLiteral("\n\n")), workspace, volumeNames};
    } catch (const std::exception &error) {
        result.statusText = refreshFailed;
        result.outputText = failureText(error);
        return result;
    }
}

} // namespace quorvel::FinalCutWorkspacePreparation
