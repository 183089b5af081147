#pragma once

// Reads a Final Cut library bundle's event databases ("CurrentVersion.fcpevent") directly and
// read-only: the events with their project names, and the clip name Final Cut shows for each
// media file. Nothing is cached; every call walks the bundle and opens its own connections.
// No operation throws: a missing, locked or broken database simply gives less.

#include "shared/broker-protocol/BrokerReplyRecords.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel::QuorvelFCPBundleMetadataReader {

struct ClipNameMapping {
    QString clipDisplayName;
    QString mediaFilename;
    bool isPrimary = false; // a browser clip ("FFAnchoredCollection"), not a timeline clip
};

struct EventDatabaseLocation {
    QString eventName;
    QString eventPath;
    std::optional<QString> fallbackProjectName;
};

// The events of the library, each with its project names; "Library not found at path: ..."
// when nothing exists at the path.
QuorvelFinalCutLibraryInventoryReply libraryInventory(const QString &libraryPath);
// Media file name to clip display name; a browser clip's name wins over a timeline clip's.
QHash<QString, QString> clipDisplayNamesByMediaFilename(const QString &libraryPath);

// The steps, for callers that need one of them and for tests.
QStringList eventDatabasePaths(const QString &libraryPath);
std::optional<EventDatabaseLocation> eventDatabaseLocation(const QString &databasePath, const QString &libraryPath);
QStringList projectNames(const QString &eventDatabasePath);
std::vector<ClipNameMapping> clipNameMappings(const QString &eventDatabasePath);
// "Trip:Day 1.fcpevent" gives "Trip/Day 1".
QString bundleComponentDisplayName(const QString &component);
// The reply with "<n> event(s), <m> project(s)".
QuorvelFinalCutLibraryInventoryReply libraryInventorySummary(const QList<QuorvelFinalCutLibraryInventoryReply::Event> &events);

} // namespace quorvel::QuorvelFCPBundleMetadataReader
