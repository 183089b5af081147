/*
 * Works out which project is on screen by checking a window title against the library's contents
 * on disk. The probe's callback is turned into a blocking wait, its title is trimmed and tested,
 * and only then is the library inventory read. Any doubt along the way ends in nullopt instead of
 * a guess.
 */
#include "final-cut-agent/intents/AXConfirmedVisibleProject.h"

#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "final-cut-agent/intents/FCPLibraryBinding.h"
#include "final-cut-agent/media/QuorvelFCPBundleMetadataReader.h"
#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "platform/foundation/TextUtilities.h"

#include <future>
#include <memory>

namespace quorvel {

namespace {

QuorvelFinalCutVisibleProjectAXProbeReply probeVisibleProject(QuorvelFCPBrokerAXProbeCoordinator &coordinator)
{
    // Shared with the callback, so the promise stays alive for as long as either side needs it.
    auto answer = std::make_shared<std::promise<QuorvelFinalCutVisibleProjectAXProbeReply>>();
    std::future<QuorvelFinalCutVisibleProjectAXProbeReply> reply = answer->get_future();
    coordinator.requestVisibleProjectProbe(false, false, [answer](const QuorvelFinalCutVisibleProjectAXProbeReply &probed) {
        answer->set_value(probed);
    });
    // The wait has no time limit; a call made on the coordinator's own queue would hold up the
    // very probe it waits for.
    return reply.get();
}

// A title read from a window without a visible timeline is never trusted.
std::optional<QString> usableTitle(const QuorvelFinalCutVisibleProjectAXProbeReply &reply)
{
    if (!reply.success || !reply.projectTitle || !reply.timelineAreaPresent)
        return std::nullopt;
    const QString title = Text::trimmingWhitespaceAndNewlines(*reply.projectTitle);
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

} // namespace

std::optional<FCPSensorProjectIdentity> axConfirmedVisibleProject(const QString &libraryPath,
                                                                  const QString &libraryName,
                                                                  QuorvelFCPBrokerAXProbeCoordinator &coordinator)
{
    const std::optional<QString> title = usableTitle(probeVisibleProject(coordinator));
    if (!title)
        return std::nullopt;
    const QuorvelFinalCutLibraryInventoryReply inventory = QuorvelFCPBundleMetadataReader::libraryInventory(libraryPath);
    if (!inventory.success)
        return std::nullopt;
    // Points into inventory.events, so the inventory must outlive this list and stay unchanged.
    QList<const QuorvelFinalCutLibraryInventoryReply::Event *> matches;
    for (const auto &event : inventory.events) {
        if (!FCPLibraryBinding::isTrashEvent(event.name) && event.projects.contains(*title))
            matches.append(&event);
    }
    // None means the library does not hold the shown title. Two, say a "Rough Cut" in both "Day 1"
    // and "Day 2", leave the event undecided, so neither is picked.
    if (matches.size() != 1)
        return std::nullopt;
    const auto &event = *matches.first();
    // An empty library name falls back to one taken from the path, and an event without a path
    // gets an empty string.
    return FCPSensorProjectIdentity{
        libraryPath,
        libraryName.isEmpty() ? FCPLibraryBinding::libraryFileName(libraryPath) : libraryName,
        event.name,
        event.path.value_or(QString()),
        *title,
        QuorvelFinalCutProjectTargetResolver::rawValue(QuorvelFinalCutProjectTargetResolver::Source::axConfirmedByFilesystem),
    };
}

} // namespace quorvel
