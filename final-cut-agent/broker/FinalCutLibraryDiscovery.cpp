/*
 * Finds the Final Cut libraries that are open by running pgrep for process numbers and then lsof
 * once for each process, and cutting bundle paths out of the printed text. discoverOpenLibraries
 * drives the chain: it tallies how many processes hold each bundle, drops bundles that are gone
 * from disk, ranks the rest and offers the first as the choice. Between the steps an absent
 * optional means a timeout and an empty list means nothing was found, so the two must not be
 * merged: they lead to different replies.
 */
#include "final-cut-agent/broker/FinalCutLibraryDiscovery.h"

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace quorvel {

namespace {

using DiscoveryReply = QuorvelFinalCutOpenLibraryDiscoveryReply;

const QString bundleMarker = QStringLiteral(".fcpbundle");

DiscoveryReply failure(const QString &statusText)
{
    return {false, statusText, std::nullopt, {}};
}

// Lines split at every newline character Foundation knows, empty ones dropped.
QStringList outputLines(const QString &output)
{
    // A "\r\n" pair matches twice and leaves an empty piece between, which SkipEmptyParts drops.
    static const QRegularExpression newlines(QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return output.split(newlines, Qt::SkipEmptyParts);
}

std::optional<double> modificationSeconds(const QString &path)
{
    struct ::stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Whole seconds and nanoseconds become one fraction: 10 s and 500000000 ns give 10.5.
    return double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
}

} // namespace

FinalCutLibraryDiscovery::Tools FinalCutLibraryDiscovery::Tools::fromPath()
{
    return {QStandardPaths::findExecutable(QStringLiteral("pgrep")), QStandardPaths::findExecutable(QStringLiteral("lsof"))};
}

FinalCutLibraryDiscovery::FinalCutLibraryDiscovery(Tools tools) : m_tools(std::move(tools)) {}

std::optional<QList<qint32>> FinalCutLibraryDiscovery::finalCutProcessIDs() const
{
    // With -x pgrep matches the whole process name, so helpers with longer names are left out.
    const BrokerSystemToolResult run =
        runBrokerSystemTool(m_tools.pgrep, {QStringLiteral("-x"), QStringLiteral("Final Cut Pro")}, m_tools.deadlineSeconds);
    // The timeout is tested before the exit status, so that a run cut short is not read as "no
    // process".
    if (run.timedOut)
        return std::nullopt;
    // pgrep also exits non-zero when nothing matches, which is the ordinary "not running" case.
    if (run.terminationStatus != 0)
        return QList<qint32>{};
    return processIDsFromOutput(run.standardOutput);
}

std::optional<QStringList> FinalCutLibraryDiscovery::findOpenFinalCutLibraries(qint32 pid) const
{
    // -n stops lsof from looking up host names, which could use up the deadline.
    const BrokerSystemToolResult run = runBrokerSystemTool(
        m_tools.lsof, {QStringLiteral("-n"), QStringLiteral("-p"), QString::number(pid)}, m_tools.deadlineSeconds);
    if (run.timedOut)
        return std::nullopt;
    if (run.terminationStatus != 0)
        return QStringList{};
    return libraryPathsFromOutput(run.standardOutput);
}

QList<qint32> FinalCutLibraryDiscovery::processIDsFromOutput(const QString &output)
{
    QList<qint32> pids;
    for (const QString &line : outputLines(output)) {
        const auto number = parseDecimalInt64(Text::trimmingWhitespaceAndNewlines(line));
        // The range is checked before narrowing: 2147483648 is skipped instead of wrapping to a
        // negative number.
        if (number && *number >= std::numeric_limits<qint32>::min() && *number <= std::numeric_limits<qint32>::max())
            pids.append(qint32(*number));
    }
    return pids;
}

QStringList FinalCutLibraryDiscovery::libraryPathsFromOutput(const QString &output)
{
    QSet<QString> paths;
    for (const QString &line : outputLines(output)) {
        const qsizetype marker = line.indexOf(bundleMarker);
        if (marker < 0)
            continue;
        const qsizetype markerEnd = marker + bundleMarker.size();
        // The path is taken from the first slash to the end of the first marker, without splitting
        // columns, so spaces in names survive. "txt REG /Movies/My Trip.fcpbundle/a.db" gives
        // "/Movies/My Trip.fcpbundle".
        const qsizetype slash = line.indexOf(QLatin1Char('/'));
        if (slash < 0 || slash >= markerEnd)
            continue;
        paths.insert(Paths::standardized(line.mid(slash, markerEnd - slash)));
    }
    // QSet has no fixed order, so sorting makes the result repeatable.
    QStringList sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::optional<DiscoveryReply::Library> FinalCutLibraryDiscovery::makeOpenLibraryEntry(const QString &path, qint64 openFileCount)
{
    const QString standardized = Paths::standardized(path);
    // The bundle may have been moved or deleted since lsof listed it.
    if (!QFileInfo::exists(standardized))
        return std::nullopt;
    // completeBaseName cuts at the last dot only: "Trip.v2.fcpbundle" is shown as "Trip.v2".
    return DiscoveryReply::Library{standardized, QFileInfo(standardized).completeBaseName(), openFileCount,
                          libraryModifiedAt(standardized)};
}

std::optional<double> FinalCutLibraryDiscovery::libraryModifiedAt(const QString &bundlePath)
{
    // The database file is asked first because rewriting a file inside a folder does not change
    // the folder's own time.
    if (auto database = modificationSeconds(Paths::joined(bundlePath, QStringLiteral("CurrentVersion.flexolibrary"))))
        return database;
    return modificationSeconds(bundlePath);
}

void FinalCutLibraryDiscovery::rankLibraries(QList<DiscoveryReply::Library> &libraries)
{
    // Being stable, the sort leaves full ties in their incoming order, which is path order when
    // called from discoverOpenLibraries.
    std::stable_sort(libraries.begin(), libraries.end(), [](const DiscoveryReply::Library &a, const DiscoveryReply::Library &b) {
        if (a.openFileCount != b.openFileCount)
            return a.openFileCount > b.openFileCount;
        return a.modifiedAt.value_or(0) > b.modifiedAt.value_or(0);
    });
}

DiscoveryReply FinalCutLibraryDiscovery::discoverOpenLibraries() const
{
    const auto pids = finalCutProcessIDs();
    if (!pids)
        return failure(QStringLiteral("The Final Cut process probe timed out; Final Cut's state is unknown. Retry shortly."));
    if (pids->isEmpty())
        return failure(QStringLiteral("Final Cut Pro is not running."));

    QMap<QString, qint64> counts;
    bool probeTimedOut = false;
    for (qint32 pid : *pids) {
        const auto paths = findOpenFinalCutLibraries(pid);
        if (!paths) {
            // One slow process does not discard what the others showed; the flag matters only if
            // no path was found at all.
            probeTimedOut = true;
            continue;
        }
        // Each list names a bundle once, so this counts processes: two processes holding the same
        // bundle give 2, however many files each has open.
        for (const QString &path : *paths)
            ++counts[path];
    }
    if (counts.isEmpty() && probeTimedOut)
        return failure(QStringLiteral(
            "The Final Cut open-file probe timed out; open-Library state is unknown. Retry shortly."));

    QList<DiscoveryReply::Library> libraries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (auto entry = makeOpenLibraryEntry(it.key(), it.value()))
            libraries.append(std::move(*entry));
    rankLibraries(libraries);
    if (libraries.isEmpty())
        return failure(QStringLiteral(
            "Final Cut Pro is running, but the broker could not find an open `.fcpbundle` Library."));
    // The emptiness check above must stay ahead of this, since first() needs an element.
    return {true, QStringLiteral("Using open Final Cut Library ") + libraries.first().displayName + QLatin1Char('.'),
            libraries.first(), libraries};
}

QuorvelFinalCutOpenLibraryDiscoveryReply QuorvelFinalCutAgentBrokerService::discoverOpenLibraries()
{
    return FinalCutLibraryDiscovery().discoverOpenLibraries();
}

} // namespace quorvel
