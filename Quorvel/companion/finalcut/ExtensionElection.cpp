/*
 * Uses pluginkit to find, register, elect and remove copies of the Final Cut extension, so that
 * the one inside this bundle is in use. The listing of registered copies is the common source: the
 * state query, the purge of stale copies and the check after an election all compare its paths
 * with extensionPath through samePath. The extension's identifier is read from the bundle itself,
 * and without it neither the election nor the purge goes ahead. The legacy extension goes by a
 * fixed identifier and is retired only once this bundle has a complete payload to replace it.
 */
#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar {

namespace {

using Level = LoggingService::LogLevel;

const QString kElectionRepair = QStringLiteral("FinalCutRepair");
const QString kElectionBroker = QStringLiteral("FinalCutAgentBroker");

CommandResult pluginkit(const QStringList &arguments)
{
    return runCommand(QString::fromLatin1(pluginkitPath), arguments);
}

// Asks for all versions of one identifier, not just the preferred one, and verbosely enough that
// the "Path = " lines read below are printed.
CommandResult verboseListing(const QString &identifier)
{
    return pluginkit({QStringLiteral("-m"), QStringLiteral("-A"), QStringLiteral("-vvv"), QStringLiteral("-i"), identifier});
}

// The text after the first "Path = " of a line, trimmed; nothing when there is none or it is empty.
std::optional<QString> pathOfLine(const QString &line)
{
    // The marker is seven characters long, so "  Path = /A/x.appex " gives "/A/x.appex".
    const qsizetype at = line.indexOf(QLatin1String("Path = "));
    if (at < 0)
        return std::nullopt;
    const QString rest = Text::trimmingWhitespaceAndNewlines(line.mid(at + 7));
    return rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
}

bool payloadComplete()
{
    return missingBundledPayload().kind == BundledPayloadCheck::Kind::complete;
}

} // namespace

// Built from the same cleaned bundle path and relative path that missingBundledPayload checks, so
// both speak of one folder.
QString extensionPath()
{
    return Paths::joined(QDir::cleanPath(RegistrarContext::current().bundlePath), QString::fromLatin1(extensionRelativePath));
}

// An empty identifier counts as none, so it never reaches pluginkit as a blank search term.
std::optional<QString> bundledExtensionIdentifier()
{
    const auto info = BundleInfo::read(extensionPath());
    if (!info || !info->identifier || info->identifier->isEmpty())
        return std::nullopt;
    return info->identifier;
}

// An empty list means either that no copy is registered or that the query failed. Only a failure
// with text on standard error is logged; a non-zero status without any is taken as no match.
QStringList registeredExtensionPaths(const QString &identifier)
{
    const CommandResult result = verboseListing(identifier);
    if (result.status != 0) {
        if (!Text::trimmingWhitespaceAndNewlines(result.standardError).isEmpty())
            LoggingService::write(Level::warn, kElectionRepair, QStringLiteral("Could not enumerate registered copies of ") + identifier +
                                                            QStringLiteral("; pluginkit errored: ") + commandFailureText(result));
        return {};
    }
    QStringList paths;
    for (const QString &line : result.standardOutput.split(QLatin1Char('\n'))) {
        if (const auto path = pathOfLine(line))
            paths.append(*path);
    }
    return paths;
}

// Reads the listing as blocks: a line beginning with an election mark opens one, and the paths
// after it take that mark. "+ id" followed by "Path = /A" gives {true, /A}; "- id" followed by
// "Path = /B" gives {false, /B}.
QList<ManagerExtensionElectionRecord> extensionElectionRecords(const QString &identifier)
{
    const CommandResult result = verboseListing(identifier);
    if (result.status != 0)
        return {};
    QList<ManagerExtensionElectionRecord> records;
    bool headerSeen = false;
    bool elected = false;
    for (const QString &line : result.standardOutput.split(QLatin1Char('\n'))) {
        // Blank lines must be skipped before the first character is looked at, as an empty string
        // has none.
        if (line.isEmpty())
            continue;
        if (QStringLiteral("+-=?!").contains(line.front())) {
            headerSeen = true;
            elected = line.front() == QLatin1Char('+');
            continue;
        }
        // A path ahead of the first mark has no election to go with it and is dropped.
        if (!headerSeen)
            continue;
        if (const auto path = pathOfLine(line))
            records.append({elected, *path});
    }
    return records;
}

// Without a complete payload or a readable identifier there is nothing to elect, so the answer is
// unavailable before pluginkit is asked.
ManagerExtensionElectionState extensionElectionState()
{
    if (!payloadComplete())
        return ManagerExtensionElectionState::unavailable;
    const auto identifier = bundledExtensionIdentifier();
    if (!identifier)
        return ManagerExtensionElectionState::unavailable;
    const auto records = extensionElectionRecords(*identifier);
    if (records.isEmpty())
        return ManagerExtensionElectionState::notRegistered;
    const QString ours = extensionPath();
    bool anyOurs = false;
    for (const auto &record : records) {
        if (!samePath(record.path, ours))
            continue;
        anyOurs = true;
        // One elected record at our path settles it, whatever the other copies say.
        if (record.enabled)
            return ManagerExtensionElectionState::electedToThisBundle;
    }
    (void)anyOurs;
    return ManagerExtensionElectionState::registeredButNotElected;
}

// Collects failures in problems and goes on where it can. The result tells whether the listing now
// holds this bundle's path; a refused election shows only in problems, so callers need both.
bool registerAndElectBundledExtension(QStringList &problems)
{
    const QString ours = extensionPath();
    if (!QFileInfo::exists(ours)) {
        problems.append(QStringLiteral("This bundle's extension is missing on disk at ") + ours + QStringLiteral("."));
        return false;
    }
    // A failure does not end the method: the copy may be registered from before, and the listing
    // at the end decides.
    if (const CommandResult added = pluginkit({QStringLiteral("-a"), ours}); added.status != 0)
        problems.append(QStringLiteral("Could not register this bundle's extension: ") + commandFailureText(added));
    const auto identifier = bundledExtensionIdentifier();
    if (!identifier) {
        problems.append(QStringLiteral("Could not read this bundle's extension id; cannot confirm election."));
        return false;
    }
    if (const CommandResult elected = pluginkit({QStringLiteral("-e"), QStringLiteral("use"), QStringLiteral("-i"), *identifier});
        elected.status != 0)
        problems.append(QStringLiteral("Could not elect this bundle's extension: ") + commandFailureText(elected));
    const QStringList registered = registeredExtensionPaths(*identifier);
    return std::any_of(registered.begin(), registered.end(), [&](const QString &path) { return samePath(path, ours); });
}

// Returns the paths removed and the problems met, in that order. The list is taken once before the
// first removal, and one failed removal does not stop the others.
std::pair<QStringList, QStringList> purgeStaleExtensionCopies()
{
    const auto identifier = bundledExtensionIdentifier();
    if (!identifier)
        return {{}, {QStringLiteral("Could not read this bundle's extension id; skipped stale-copy purge.")}};
    QStringList removed;
    QStringList problems;
    const QString ours = extensionPath();
    for (const QString &path : registeredExtensionPaths(*identifier)) {
        // Leaves this bundle's own copy registered, also when pluginkit spells its path
        // differently.
        if (samePath(path, ours))
            continue;
        const CommandResult result = pluginkit({QStringLiteral("-r"), path});
        if (result.status == 0) {
            removed.append(path);
            LoggingService::write(Level::info, kElectionRepair, QStringLiteral("Deregistered stale Final Cut extension copy: ") + path);
        } else {
            problems.append(QStringLiteral("Could not deregister stale extension copy ") + path + QStringLiteral(": ") +
                            commandFailureText(result));
        }
    }
    return {removed, problems};
}

// Removes the registered legacy copies, then tells pluginkit to ignore their identifier. A
// complete payload is required first; otherwise the user would lose the old extension with no new
// one in its place.
void retireLegacyExtension()
{
    if (!payloadComplete()) {
        LoggingService::write(Level::debug, kElectionBroker, QStringLiteral("Skipping legacy extension retirement; manager bundle has no replacement extension."));
        return;
    }
    const QString legacy = QString::fromLatin1(legacyExtensionIdentifier);
    const QStringList paths = registeredExtensionPaths(legacy);
    if (paths.isEmpty()) {
        LoggingService::write(Level::debug, kElectionBroker, QStringLiteral("No legacy v0.1 Final Cut extension registered; nothing to retire."));
        return;
    }
    int deregistered = 0;
    for (const QString &path : paths) {
        const CommandResult result = pluginkit({QStringLiteral("-r"), path});
        if (result.status == 0) {
            ++deregistered;
            LoggingService::write(Level::info, kElectionBroker, QStringLiteral("Deregistered legacy v0.1 Final Cut extension copy: ") + path);
        } else {
            LoggingService::write(Level::error, kElectionBroker, QStringLiteral("Failed to deregister legacy v0.1 Final Cut extension copy ") +
                                                             path + QStringLiteral(": ") + commandFailureText(result));
        }
    }
    // Sent even when some copies could not be removed, so those are at least no longer elected.
    // The summary below follows in either case, for example "deregistered 2 of 3".
    const CommandResult ignored = pluginkit({QStringLiteral("-e"), QStringLiteral("ignore"), QStringLiteral("-i"), legacy});
    if (ignored.status != 0)
        LoggingService::write(Level::error, kElectionBroker, QStringLiteral("Failed to election-ignore legacy v0.1 Final Cut extension ") +
                                                         legacy + QStringLiteral(": ") + commandFailureText(ignored));
    LoggingService::write(Level::info, kElectionBroker,
                          QStringLiteral("Retired legacy v0.1 Final Cut extension ") + legacy + QStringLiteral(": deregistered ") +
                              QString::number(deregistered) + QStringLiteral(" of ") + QString::number(paths.size()) +
                              QStringLiteral(" copies so the v0.2 Manager extension is the only Quorvel row in Final Cut."));
}

// True means confirmed: no match, or a listing that opens with a mark for ignored or superseded.
// When pluginkit reports an error the answer is false, as nothing was confirmed.
bool legacyExtensionIsRetired()
{
    const CommandResult result = pluginkit({QStringLiteral("-m"), QStringLiteral("-i"), QString::fromLatin1(legacyExtensionIdentifier)});
    if (result.status != 0) {
        // A non-zero status with nothing on standard error is read as no match, the same
        // distinction registeredExtensionPaths makes.
        if (Text::trimmingWhitespaceAndNewlines(result.standardError).isEmpty())
            return true;
        LoggingService::write(Level::warn, kElectionRepair, QStringLiteral("Could not confirm the legacy Final Cut extension is retired; pluginkit errored: ") +
                                                        commandFailureText(result));
        return false;
    }
    const QString output = Text::trimmingWhitespaceAndNewlines(result.standardOutput);
    // "-" marks a plug-in the user chose to ignore and "=" one superseded by another; only the
    // first character of the output is examined.
    return output.isEmpty() || output.startsWith(QLatin1Char('-')) || output.startsWith(QLatin1Char('='));
}

} // namespace quorvel::QuorvelFinalCutAgentBrokerRegistrar
