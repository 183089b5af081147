/*
 * Condenses the workspace folders under the Final Cut workspaces root into summaries, newest
 * first. enumerate() lists the real subfolders and hands each path to summary(), which combines
 * the folder's chat threads file, its asset proxies folder and its modification time. Nothing is
 * kept between calls, so every call reads the disk again. displayName() works on the id text
 * alone.
 */
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"

#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/WorkspaceFiles.h"
#include "shared/process/LoggingService.h"
#include "shared/protocol/FinalCutIdentifiers.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace quorvel::FinalCutWorkspaceInspector {

namespace {

const QString kCategory = QStringLiteral("FinalCutDiagnostics");

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

std::optional<QDateTime> modificationDate(const QFileInfo &info)
{
    const QDateTime date = info.lastModified().toUTC();
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// The active record: the first whose thread id equals "activeThreadId" (absent equals absent),
// else the first record.
const WorkspaceFiles::ThreadRecord *activeRecord(const WorkspaceFiles::ChatThreadsFile &file)
{
    if (!file.threads || file.threads->isEmpty())
        return nullptr;
    for (const auto &record : *file.threads) {
        const std::optional<QString> id = record.thread ? record.thread->id : std::nullopt;
        // With no activeThreadId, the first record lacking a thread or an id matches and wins over
        // an earlier record that has one.
        if (id == file.activeThreadId)
            return &record;
    }
    return &file.threads->front();
}

} // namespace

// Cuts a hexadecimal tail of eight or more digits after the last dash: "My-Edit-1a2b3c4d" gives
// "My-Edit", while "Trip-2024" stays whole because its tail has only four.
QString displayName(const QString &workspaceID)
{
    const qsizetype dash = workspaceID.lastIndexOf(QLatin1Char('-'));
    if (dash < 0)
        return workspaceID;
    const QString suffix = workspaceID.mid(dash + 1);
    if (suffix.size() < 8 || !std::all_of(suffix.begin(), suffix.end(), isHexDigit))
        return workspaceID;
    const QString name = workspaceID.left(dash);
    // An id such as "-1a2b3c4d" would leave no name, so the whole id is shown.
    return name.isEmpty() ? workspaceID : name;
}

QList<FinalCutWorkspaceSummary> enumerate()
{
    const QString root = FinalCutPaths::workspacesRoot();
    const QDir folder(root);
    if (!folder.exists() || !QFileInfo(root).isReadable()) {
        LoggingService::write(LoggingService::LogLevel::debug, kCategory,
                              QStringLiteral("enumerate: no FinalCutWorkspaces directory at ") + root);
        return {};
    }
    QList<FinalCutWorkspaceSummary> summaries;
    // A link to a folder is no workspace of this root: its own entry is not a folder.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        summaries.append(summary(entry.filePath()));
    // The listing arrives in name order and the sort is stable, so folders with equal dates stay
    // sorted by name. An absent date counts as one in the far past and goes last.
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto &a, const auto &b) {
        return a.lastUpdated.value_or(QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2)) >
               b.lastUpdated.value_or(QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2));
    });
    return summaries;
}

FinalCutWorkspaceSummary summary(const QString &workspace)
{
    const QFileInfo info(workspace);
    FinalCutWorkspaceSummary result;
    result.id = info.fileName();
    result.path = info.filePath();

    const auto file = WorkspaceFiles::loadChatThreads(workspace);
    const QDir proxies(FinalCutPaths::assetProxiesDirectory(workspace));
    // The count stays absent when the folder is missing or unreadable, which keeps that case apart
    // from an empty folder's 0.
    if (proxies.exists() && QFileInfo(proxies.path()).isReadable())
        result.assetCount = int(proxies.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());

    std::optional<QDateTime> newest;
    if (file && file->threads) {
        result.threadCount = int(file->threads->size());
        for (const auto &record : *file->threads) {
            if (!record.thread)
                continue;
            const auto date = WorkspaceFiles::threadDate(record.thread->updatedAt);
            if (date && (!newest || *date > *newest))
                newest = date;
        }
    }
    // Thread dates take precedence even when the folder changed later; the folder's own date
    // serves only when no thread yields one.
    result.lastUpdated = newest ? newest : modificationDate(info);

    // The pointer leads into `file`, which must stay alive and unchanged while it is used.
    if (const auto *active = file ? activeRecord(*file) : nullptr) {
        if (active->agentBinding) {
            result.backend = providerDisplayName(active->agentBinding->backendIdentifier);
            result.model = active->agentBinding->modelDisplayName;
            result.reasoning = active->agentBinding->reasoningDisplayName;
        }
        if (active->thread)
            result.activeThreadTitle = active->thread->title;
    }
    return result;
}

} // namespace quorvel::FinalCutWorkspaceInspector
