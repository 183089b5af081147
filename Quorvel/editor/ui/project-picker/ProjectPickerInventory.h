#pragma once

// How the picker turns what it loaded (local projects, their workspace links, the cloud
// inventory) into the lists it shows: the join through the links with its duplicate rules, the
// search over display names and the three sort orders. Pure and synchronous.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include <QDateTime>
#include <QHash>
#include <QList>

namespace quorvel::ProjectPicker {

struct PickerInventory {
    QList<ProjectPickerEntry> localEntries;
    QList<CloudProjectRow> cloudRows;
    QList<ProjectPickerEntry> visibleLocalEntries;
    QList<CloudProjectRow> visibleCloudRows;
};

// Records by trimmed project id; a record without a usable id has no key, and of several records
// with one id the first is kept (the others are logged).
QHash<QString, CloudProjectRecord> cloudProjectsByID(const QList<CloudProjectRecord> &cloudProjects);
// Local projects by their trimmed link; of several projects linked to one id the first is kept
// (the others are logged).
QHash<QString, Project> localProjectsByCloudProjectID(const QList<Project> &projects, const QHash<QUuid, QString> &links);
QList<ProjectPickerEntry> makeLocalEntries(const QList<Project> &projects, const QHash<QUuid, QString> &links,
                                           const QHash<QString, CloudProjectRecord> &cloudByID);
QList<CloudProjectRow> makeCloudRows(const QList<CloudProjectRecord> &cloudProjects,
                                     const QHash<QString, Project> &localByCloudID);

// Whether `displayName` contains `searchText` ignoring letter case; an empty search matches all.
bool matchesSearch(const QString &displayName, const QString &searchText);
// The record's update time read as an ISO 8601 date-time with and then without fractional
// seconds; none (the distant past) when absent or unreadable.
std::optional<QDateTime> cloudUpdateDate(const CloudProjectRecord &record);

// Stable sorts by the order's key and tie-breaks.
void sortLocalEntries(QList<ProjectPickerEntry> &entries, ProjectSort sort);
void sortCloudRows(QList<CloudProjectRow> &rows, ProjectSort sort);

// The whole rebuild.
PickerInventory buildInventory(const QList<Project> &projects, const QHash<QUuid, QString> &links,
                               const QList<CloudProjectRecord> &cloudProjects, const QString &searchText, ProjectSort sort);

} // namespace quorvel::ProjectPicker
