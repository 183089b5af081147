/*
 * Handles the intents that bind a workspace to a library and choose its target project. Those that
 * can change the workspace pass its path through confinedWorkspacePath() before writing and, on
 * success, reply with a settings patch built after the write. Target changes are edits of the
 * resolver's state made inside FCPTargetFileStore::update(). The inventory intent replies with a
 * list of events and projects instead.
 */
#include "final-cut-agent/intents/FCPContextIntents.h"

#include "final-cut-agent/intents/AXConfirmedVisibleProject.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPIntentHandlerError.h"
#include "final-cut-agent/intents/FCPLibraryBinding.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/workspace/FCPTargetFileStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

using Resolver = QuorvelFinalCutProjectTargetResolver;
using ReaderHandle = std::shared_ptr<const FCPViewReader>;
using Inventory = QuorvelFinalCutLibraryInventoryReply;

// Must be called after the write it reports on. Only the settings section is requested, so the
// patch does not ask for the others.
FCPIntentReply settingsReply(const ReaderHandle &reader, const QString &workspacePath,
                             const std::optional<QString> &libraryPath)
{
    FCPIntentReply reply;
    reply.success = true;
    reply.patch = reader->sectionPatch(workspacePath, libraryPath, std::nullopt, {.settings = true});
    return reply;
}

// Trash events are left out, and an event without a path is listed with an empty one.
QList<FCPProjectTargetInventoryReply::Event> projectTargetEvents(const QList<Inventory::Event> &events,
                                                                 const std::optional<QString> &currentProjectName)
{
    QList<FCPProjectTargetInventoryReply::Event> listed;
    for (const auto &event : events) {
        if (FCPLibraryBinding::isTrashEvent(event.name))
            continue;
        FCPProjectTargetInventoryReply::Event entry{event.name, event.path.value_or(QString()), {}};
        // The current project is matched by name; with no current project, no entry is marked.
        for (const QString &project : event.projects)
            entry.projects.append({project, currentProjectName && *currentProjectName == project});
        listed.append(std::move(entry));
    }
    return listed;
}

FCPIntentReply readProjectTargetInventory(const FCPProjectTargetInventoryRequest &request)
{
    const FCPLibraryBinding::BoundLibraryRead read = FCPLibraryBinding::readBoundLibrary(request.workspacePath, request.libraryPath);
    // The refusal has to be tested before the other fields are used, and its text becomes the
    // reply.
    if (read.refusal)
        return FCPIntentReply::refusal(*read.refusal);
    FCPIntentReply reply;
    reply.success = true;
    reply.projectTargetInventory =
        FCPProjectTargetInventoryReply{read.libraryPath, FCPLibraryBinding::libraryFileName(read.libraryPath),
                                       projectTargetEvents(read.inventory.events, read.target.projectName)};
    return reply;
}

FCPIntentReply setTurnTarget(const ReaderHandle &reader, const FCPTurnTargetSelectRequest &request)
{
    const QString workspace = FCPLibraryBinding::confinedWorkspacePath(request.workspacePath);
    // The reply's library comes from the workspace metadata, not from the selection: picking a
    // project does not change the binding.
    const auto bound = FCPLibraryBinding::boundLibraryPath(FCPLibraryBinding::readWorkspaceMetadataIfPresent(workspace));
    FCPTargetFileStore::update(workspace, [&](Resolver::State &state) {
        // A project selection is recorded as the user's own choice; any other selection means the
        // whole library.
        if (const auto *project = std::get_if<FCPTurnTargetSelectRequest::Project>(&request.selection))
            state.recordUserSetProject(Resolver::userSelectedIdentity(project->libraryPath, project->eventName,
                                                                      project->eventPath, project->projectName));
        else
            state.selectLibraryScope();
    });
    return settingsReply(reader, request.workspacePath, bound);
}

// What a sensor report says Final Cut shows: the host's own word, else what Accessibility
// reads and the bound library confirms, else nothing.
std::optional<FCPSensorProjectIdentity> reportedProject(const FCPSensorReport &report,
                                                        const std::optional<QString> &boundLibrary,
                                                        QuorvelFCPBrokerAXProbeCoordinator &visibleProject)
{
    // Returning here skips the Accessibility probe when the host has already named a project.
    if (report.affirmativeProject)
        return report.affirmativeProject;
    // Without a bound library there is nothing to confirm a probed name against.
    if (!boundLibrary)
        return std::nullopt;
    return axConfirmedVisibleProject(*boundLibrary, report.libraryName.value_or(QString()), visibleProject);
}

FCPIntentReply sensorReport(const ReaderHandle &reader, QuorvelFCPBrokerAXProbeCoordinator &visibleProject,
                            const FCPSensorReport &report)
{
    const QString workspace = FCPLibraryBinding::confinedWorkspacePath(report.workspacePath);
    const auto metadata = FCPLibraryBinding::readWorkspaceMetadataIfPresent(workspace);
    const auto bound = FCPLibraryBinding::boundLibraryPath(metadata);
    const std::optional<FCPSensorProjectIdentity> identity = reportedProject(report, bound, visibleProject);
    // Seeing no project is not treated as a change: the stored target stays as it is and the reply
    // only carries current settings.
    if (!identity)
        return settingsReply(reader, report.workspacePath, bound);
    // An unknown source name throws before the target store is touched.
    const std::optional<Resolver::Source> source = Resolver::sourceFromRaw(identity->source);
    if (!source)
        throw FCPIntentHandlerError::unknownProjectSource(identity->source);
    // Only a project reported by the SDK needs backing from the library inventory. One that lacks
    // it is logged and skipped, and the caller still gets a successful reply.
    if (*source == Resolver::Source::sdk
        && !FCPLibraryBinding::isBackedByLibraryInventory(identity->projectName, identity->eventName,
                                                          identity->libraryPath)) {
        LogSink::info(QStringLiteral("FinalCutAgentBroker"),
                      QStringLiteral("[FinalCutAgentBroker] sensorReport: SDK project '%1' is not backed by the library "
                                     "inventory; ignoring (will not clear a manual pin).")
                          .arg(identity->projectName));
        return settingsReply(reader, report.workspacePath, bound);
    }
    FCPTargetFileStore::update(workspace, [&](Resolver::State &state) {
        // The values are positional: library path, library name, event name, event path, project
        // name, source. Swapping neighbours could still compile.
        state.recordAffirmativeDetection({identity->libraryPath, identity->libraryName, identity->eventName,
                                          identity->eventPath, identity->projectName, *source});
    });
    return settingsReply(reader, report.workspacePath, bound);
}

FCPIntentReply bindLibrary(const ReaderHandle &reader, const FCPBindLibraryRequest &request)
{
    // Trimming comes before the empty test, so a path of spaces and newlines is refused just like
    // an empty one.
    const QString library = Text::trimmingWhitespaceAndNewlines(request.libraryPath);
    if (library.isEmpty())
        return FCPIntentReply::refusal(QStringLiteral("Cannot bind library: empty libraryPath."));
    const QString workspace = Text::trimmingWhitespaceAndNewlines(request.workspacePath);
    if (workspace.isEmpty())
        return FCPIntentReply::refusal(QStringLiteral("Cannot bind library: empty workspacePath."));
    FCPLibraryBinding::bindWorkspaceLibrary(FCPLibraryBinding::confinedWorkspacePath(workspace), library);
    // The newly bound library is passed on directly, so the patch describes the new binding
    // without another read of the metadata here.
    return settingsReply(reader, workspace, library);
}

} // namespace

// Each closure that builds a patch shares ownership of the reader, while the probe coordinator is
// captured by reference and is not kept alive.
void installContextIntents(FCPIntentHandler &handler, ReaderHandle reader,
                           QuorvelFCPBrokerAXProbeCoordinator &visibleProject)
{
    // This handler builds no settings patch, so it needs no reader and is installed as a plain
    // function.
    handler.installCase<FCPIntent::ReadProjectTargetInventory>(&readProjectTargetInventory);
    handler.installCase<FCPIntent::SetTurnTarget>(
        [reader](const FCPTurnTargetSelectRequest &request) { return setTurnTarget(reader, request); });
    handler.installCase<FCPIntent::SensorReport>([reader, &visibleProject](const FCPSensorReport &report) {
        return sensorReport(reader, visibleProject, report);
    });
    handler.installCase<FCPIntent::BindLibrary>(
        [reader](const FCPBindLibraryRequest &request) { return bindLibrary(reader, request); });
}

} // namespace quorvel
