/*
 * Answers the @ picker's three requests from two sources: the library inventory on disk and the
 * live selection in Final Cut. The two timeline requests first go through timelineTarget, which
 * settles workspace, library and target project or yields a refusal, and then compare the target's
 * name with the project on display. Only a match lets them count the selection or turn it into
 * mention syntaxes. Refusals are returned as replies, while errors thrown by the resolver or the
 * broker are not caught here.
 */
#include "final-cut-agent/intents/FCPMentionIntents.h"

#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPLibraryBinding.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "platform/foundation/Paths.h"

namespace quorvel {

namespace {

using Resolver = QuorvelFinalCutProjectTargetResolver;
using ReaderHandle = std::shared_ptr<const FCPViewReader>;
using TimelineHandle = std::shared_ptr<const FinalCutTimelineMentionService>;

// Lists each event followed by its projects, in inventory order. Event "Day 1" with project "Cut"
// gives the key "event:Day 1" with token "[FCP::Event::Day 1]", then "project:Day 1/Cut" with
// token "[FCP::Project::Day 1::Cut]". The event name in the project key keeps equal project names
// in different events apart.
QList<FCPMentionItem> fcpObjectItems(const QuorvelFinalCutLibraryInventoryReply &inventory,
                                     const std::optional<QString> &currentProject)
{
    QList<FCPMentionItem> items;
    for (const auto &event : inventory.events) {
        // Skipping the event here also leaves out the projects inside it.
        if (FCPLibraryBinding::isTrashEvent(event.name))
            continue;
        items.append({QStringLiteral("event:") + event.name, event.name,
                      QStringLiteral("[FCP::Event::") + event.name + QLatin1Char(']'), QStringLiteral("event")});
        for (const QString &project : event.projects) {
            // The "(current)" suffix goes only into the second value; key and token keep the plain
            // name, so a mention reads the same whichever project is current. Without a current
            // project no item is marked.
            const bool current = currentProject && *currentProject == project;
            items.append({QStringLiteral("project:") + event.name + QLatin1Char('/') + project,
                          current ? project + QStringLiteral(" (current)") : project,
                          QStringLiteral("[FCP::Project::") + event.name + QStringLiteral("::") + project + QLatin1Char(']'),
                          QStringLiteral("project")});
        }
    }
    return items;
}

FCPIntentReply readMentionInventory(const ReaderHandle &reader, const FCPMentionInventoryRequest &request)
{
    const FCPLibraryBinding::BoundLibraryRead read = FCPLibraryBinding::readBoundLibrary(request.workspacePath, request.libraryPath);
    // Inventory and target are used only after this check, since a refused read has nothing to
    // list.
    if (read.refusal)
        return FCPIntentReply::refusal(*read.refusal);
    FCPIntentReply reply;
    reply.success = true;
    // The picker opens often: only its two lists are read, and reading them writes nothing.
    reply.patch = FCPViewPatch{};
    reply.patch->mentions = FCPView::Mentions{reader->workspaceMentionItems(request.workspacePath),
                                              fcpObjectItems(read.inventory, read.target.projectName)};
    return reply;
}

// The project turns target, or the refusal that says why there is none to compare with.
struct TimelineTarget {
    // The standardized path; the resolver and the later candidate lookup both use this form.
    QString workspace;
    // Stays empty when the refusal is about a missing library.
    QString library;
    FCPResolvedTurnTarget target;
    // Must be checked first: only without a refusal does target hold a project name that can be
    // dereferenced.
    std::optional<FCPIntentReply> refusal;
};

// Finds the library (the requested one before the bound one), then lets the resolver choose the
// target. The caller supplies noProjectText so that the refusal fits what the user was trying to
// do.
TimelineTarget timelineTarget(const QString &workspacePath, const std::optional<QString> &libraryPath,
                              const QString &noProjectText)
{
    TimelineTarget found;
    found.workspace = Paths::standardized(workspacePath);
    const auto metadata = FCPLibraryBinding::readWorkspaceMetadataIfPresent(found.workspace);
    const std::optional<QString> library = FCPLibraryBinding::resolveLibraryPath(libraryPath, found.workspace);
    if (!library) {
        found.refusal = FCPIntentReply::refusal(FCPLibraryBinding::noLibraryText());
        return found;
    }
    found.library = *library;
    found.target = Resolver::resolve(found.workspace, library, metadata);
    // Guarantees callers a project target with a non-empty name; value_or makes a missing name
    // count as an empty one.
    if (found.target.kind != QLatin1String("project") || found.target.projectName.value_or(QString()).isEmpty())
        found.refusal = FCPIntentReply::refusal(noProjectText);
    return found;
}

// Returns an unfinished sentence ending in "and "; the caller adds the last step, such as "try
// again."
QString displaysOtherProject(const QString &displayed, const QString &targeted)
{
    return QStringLiteral("Final Cut displays project ") + displayed + QStringLiteral(", but Quorvel targets ") + targeted
           + QStringLiteral(". Open the targeted project and ");
}

FCPIntentReply readTimelineMentionInventory(const TimelineHandle &timeline,
                                            const FCPTimelineMentionInventoryRequest &request)
{
    const TimelineTarget found = timelineTarget(
        request.workspacePath, request.libraryPath,
        QStringLiteral("Open a Final Cut project before referencing the current selection."));
    if (found.refusal)
        return *found.refusal;
    // Asks Final Cut only once a target exists, so a workspace without a library or project is
    // refused without touching the timeline.
    const FinalCutTimelineMentionService::SelectionStatus status = timeline->currentSelectionStatus();
    const QString targeted = *found.target.projectName;
    // An exact, case-sensitive comparison. The target name is never empty here, so an empty
    // displayed name is refused as well.
    if (status.displayedProjectName != targeted)
        return FCPIntentReply::refusal(displaysOtherProject(status.displayedProjectName, targeted)
                                       + QStringLiteral("reopen the @ picker."));
    FCPIntentReply reply;
    reply.success = true;
    reply.timelineMentionInventory = FCPTimelineMentionInventoryReply{status.selectionCount, status.displayedProjectName};
    return reply;
}

FCPIntentReply resolveTimelineMentions(const TimelineHandle &timeline, const TimelineProjectExport &exportProject,
                                       const FCPTimelineMentionResolutionRequest &request)
{
    const TimelineTarget found = timelineTarget(request.workspacePath, request.libraryPath,
                                                QStringLiteral("Open a Final Cut project before referencing timeline clips."));
    if (found.refusal)
        return *found.refusal;
    // Candidates and displayed name come from one read, so the check below applies to the very
    // selection that gets resolved. The selection may have changed since the picker showed its
    // count.
    const FinalCutTimelineMentionService::CurrentSelectionRead selection = timeline->resolveCurrentSelection();
    const QString targeted = *found.target.projectName;
    if (selection.displayedProjectName != targeted)
        return FCPIntentReply::refusal(displaysOtherProject(selection.displayedProjectName, targeted)
                                       + QStringLiteral("try again."));
    using Broker = QuorvelFinalCutAgentBrokerService;
    // The candidates are resolved against the target's library, project and event, not against
    // names taken from the display; exportProject is handed on for the broker to use.
    const auto resolved = Broker::resolveTimelineMentionCandidates(selection.candidates, found.workspace, found.library,
                                                                   targeted, found.target.eventName, exportProject);
    // Syntaxes keep the order of the resolved segments; if none were resolved, the reply succeeds
    // with an empty list.
    QList<QString> syntaxes;
    for (const auto &segment : resolved)
        syntaxes.append(Broker::timelineClipMentionSyntax(segment, targeted));
    FCPIntentReply reply;
    reply.success = true;
    reply.mentionSyntaxes = std::move(syntaxes);
    return reply;
}

} // namespace

// Each closure holds its own share of the reader or the timeline service, so both live as long as
// the installed handlers. The export function has a single user and is moved into it.
void installMentionIntents(FCPIntentHandler &handler, ReaderHandle reader, TimelineHandle timeline,
                           TimelineProjectExport exportProject)
{
    handler.installCase<FCPIntent::ReadMentionInventory>(
        [reader](const FCPMentionInventoryRequest &request) { return readMentionInventory(reader, request); });
    handler.installCase<FCPIntent::ReadTimelineMentionInventory>(
        [timeline](const FCPTimelineMentionInventoryRequest &request) {
            return readTimelineMentionInventory(timeline, request);
        });
    handler.installCase<FCPIntent::ResolveTimelineMentions>(
        [timeline, exportProject = std::move(exportProject)](const FCPTimelineMentionResolutionRequest &request) {
            return resolveTimelineMentions(timeline, exportProject, request);
        });
}

} // namespace quorvel
