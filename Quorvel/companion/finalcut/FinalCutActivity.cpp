/*
 * Derives a feed of dated events from what workspace folders hold on disk, reading everything
 * afresh on each call. activityEvents turns one folder into events for its creation, chats, media
 * manifest and proposals, grouped in that order and not by time. recentActivity runs it over each
 * real folder below the workspaces root, then sorts the merged list and cuts it to the limit.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace quorvel::FinalCutWorkspaceInspector {

namespace {

// Turns an invalid date into nothing, so an event whose time the file system cannot give is left
// out instead of sorted by a meaningless time.
std::optional<QDateTime> readable(const QDateTime &date)
{
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

} // namespace

QList<FinalCutActivityEvent> activityEvents(const QString &workspace)
{
    const QFileInfo folder(workspace);
    const QString id = folder.fileName();
    const QString name = displayName(id);
    // Ids start with the folder name, which keeps events of different workspaces apart: folder
    // "A1" gives "A1:created".
    const auto event = [&](QString suffix, FinalCutActivityKind kind, QString title, QDateTime when) {
        return FinalCutActivityEvent{id + suffix, kind, std::move(title), name, id, std::move(when)};
    };

    const FinalCutWorkspaceSummary summary = FinalCutWorkspaceInspector::summary(workspace);
    const QList<FinalCutWorkspaceThread> threads = readChatThreads(summary.path);
    const MediaInventory inventory = readMediaInventory(summary.path);

    QList<FinalCutActivityEvent> events;
    if (const auto created = readable(folder.birthTime().toUTC()))
        events.append(event(QStringLiteral(":created"), FinalCutActivityKind::workspaceCreated,
                            QStringLiteral("Created this workspace"), *created));
    for (const FinalCutWorkspaceThread &thread : threads) {
        if (thread.messageCount < 1 || !thread.updatedAt)
            continue;
        // readChatThreads has already replaced an empty title, so the fallback below serves titles
        // of white space alone: "  " trims to nothing and shows as "Sent a chat".
        const QString title = thread.title.trimmed();
        events.append(event(QStringLiteral(":chat:") + thread.id, FinalCutActivityKind::chat,
                            title.isEmpty() ? QStringLiteral("Sent a chat") : title, *thread.updatedAt));
    }
    if (!inventory.assets.isEmpty()) {
        // One event stands for the whole manifest, dated by the file's last change, so a rewritten
        // manifest moves this event instead of adding another.
        if (const auto changed = readable(QFileInfo(FinalCutPaths::mediaManifestFile(workspace)).lastModified().toUTC())) {
            const qsizetype count = inventory.assets.size();
            events.append(event(QStringLiteral(":assets"), FinalCutActivityKind::assetAnalysis,
                                count == 1 ? QStringLiteral("Analyzed 1 clip")
                                           : QStringLiteral("Analyzed ") + QString::number(count) + QStringLiteral(" clips"),
                                *changed));
        }
    }
    const QDir proposals(FinalCutPaths::proposalsDirectory(workspace));
    for (const QFileInfo &entry : proposals.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (!entry.fileName().startsWith(QLatin1String("proposal-")))
            continue;
        if (const auto changed = readable(entry.lastModified().toUTC()))
            events.append(event(QStringLiteral(":proposal:") + entry.fileName(), FinalCutActivityKind::timelineProposed,
                                QStringLiteral("Proposed a timeline"), *changed));
    }
    return events;
}

QList<FinalCutActivityEvent> recentActivity(int limit)
{
    if (limit <= 0)
        return {};
    const QDir root(FinalCutPaths::workspacesRoot());
    QList<FinalCutActivityEvent> events;
    // A link is no folder of its own: only real folders are workspaces (and a link could lead the
    // feed to read a folder anywhere).
    for (const QFileInfo &entry : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        events.append(activityEvents(entry.filePath()));
    // Sorting has to come before the cut, since the newest event may sit in the last folder read.
    // Events with equal times keep their folder-name order.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto &a, const auto &b) { return a.timestamp > b.timestamp; });
    return events.mid(0, limit);
}

} // namespace quorvel::FinalCutWorkspaceInspector
