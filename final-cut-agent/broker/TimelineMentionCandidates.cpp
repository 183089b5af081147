#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/broker/QuorvelFinalCutSelectedTimelineSegmentResolver.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <future>

namespace quorvel {

namespace {

// A project export of a whole library may be large: it is read whole while this machine's
// memory holds it several times over (the text, then the parsed library it is cut from).
qint64 exportReadCap()
{
    return MachineMemory::physicalBytes() / 16;
}

QString joinedNonEmptyLines(const QString &first, const QString &second)
{
    QStringList lines;
    for (const QString &text : {first.trimmed(), second.trimmed()}) {
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines.join(QLatin1Char('\n'));
}

// The scratch folder and everything in it goes on every path out.
struct ScratchFolder {
    QString path = Paths::makeTemporaryDirectory(QStringLiteral("fcp-timeline-mention"));
    ~ScratchFolder() { QDir(path).removeRecursively(); }
};

QList<QuorvelFinalCutMatchedTimelineSegment> exportAndResolve(
    const QList<QuorvelFinalCutVisualTimelineCandidate> &candidates, const QString &workspacePath,
    const QString &libraryPath, const QString &projectName, const std::optional<QString> &eventName,
    const TimelineProjectExport &exportProject)
{
    const ScratchFolder scratch;
    const QString libraryXMLPath = scratch.path + QStringLiteral("/current_library.fcpxml");
    const QString projectXMLPath = scratch.path + QStringLiteral("/current_project.fcpxml");
    const QString event = Text::trimmingWhitespaceAndNewlines(eventName.value_or(QString()));
    const std::optional<QString> namedEvent = event.isEmpty() ? std::nullopt : std::optional<QString>(event);
    const QString workingDirectory = QFileInfo(workspacePath).isDir() ? workspacePath : scratch.path;

    const TimelineProjectExportRun run = exportProject(libraryPath, projectName, namedEvent, libraryXMLPath, workingDirectory);
    if (run.exitCode != 0)
        throw FinalCutAgentBrokerError::invalidRequest(
            QStringLiteral("Could not export the current Final Cut project for a timeline clip mention. ")
            + joinedNonEmptyLines(run.standardOutput, run.standardError));
    // An export that wrote no file at all produced nothing, as one that wrote an empty file did.
    const std::optional<QString> libraryXML =
        QFileInfo::exists(libraryXMLPath) ? Text::strictUtf8(BoundedFile::read(libraryXMLPath, exportReadCap())) : std::nullopt;
    if (!libraryXML || Text::isBlank(*libraryXML))
        throw FinalCutAgentBrokerError::invalidRequest(
            QStringLiteral("Final Cut project export for a timeline clip mention produced an empty FCPXML file."));
    const QString projectXML = QuorvelFinalCutWorkspaceService::projectXML(*libraryXML, projectName, namedEvent);
    AtomicFile::write(projectXMLPath, projectXML.toUtf8());
    return QuorvelFinalCutSelectedTimelineSegmentResolver::resolve(candidates, projectXMLPath, projectName);
}

} // namespace

QList<QuorvelFinalCutMatchedTimelineSegment> QuorvelFinalCutAgentBrokerService::resolveTimelineMentionCandidates(
    const std::vector<FCPCurrentSelectionCandidate> &selection, const QString &workspacePath, const QString &libraryPath,
    const QString &projectName, const std::optional<QString> &eventName, const TimelineProjectExport &exportProject)
{
    QList<QuorvelFinalCutVisualTimelineCandidate> candidates;
    for (const auto &clip : selection)
        candidates.append({clip.searchableName, clip.normalizedTimelineStart, clip.normalizedDuration});
    using Segments = QList<QuorvelFinalCutMatchedTimelineSegment>;
    auto outcome = std::make_shared<std::promise<Segments>>();
    std::future<Segments> resolved = outcome->get_future();
    QuorvelFCPBrokerAXProbeCoordinator::shared().runOnSegmentExportQueue(
        [=] {
            try {
                outcome->set_value(
                    exportAndResolve(candidates, workspacePath, libraryPath, projectName, eventName, exportProject));
            } catch (...) {
                outcome->set_exception(std::current_exception());
            }
        });
    return resolved.get();
}

} // namespace quorvel
