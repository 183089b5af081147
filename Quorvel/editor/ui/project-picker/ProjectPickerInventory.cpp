/*
 * Joins local projects and cloud records through the link table, then filters and sorts copies of
 * the joined lists for display. buildInventory drives the rest: it indexes each side by trimmed
 * cloud id, makes one entry per local project and one row per cloud record, and only then applies
 * search and sort. The functions share no changing state, and their one side effect is a log line
 * for duplicate ids. Both indexes keep the first of several duplicates, so the order of the input
 * lists decides which one is joined.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventory.h"

#include "platform/foundation/Collation.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"

#include <algorithm>

namespace quorvel::ProjectPicker {

namespace {

const QString inventoryLogCategory = QStringLiteral("ProjectPickerView");

void logInventoryLine(const QString &line)
{
    LoggingService::write(LoggingService::LogLevel::info, inventoryLogCategory, line);
}

bool nameBefore(const QString &a, const QString &b) { return Collation::localizedCaseInsensitiveCompare(a, b) < 0; }

// Missing and blank links both come back as nullopt, so callers have one case to test. A link of "
// c7 " gives "c7".
std::optional<QString> trimmedLink(const QHash<QUuid, QString> &links, const QUuid &projectID)
{
    const auto found = links.constFind(projectID);
    if (found == links.constEnd())
        return std::nullopt;
    const QString trimmed = found->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// A row with no local project counts as 0, which puts it after the longer ones in the duration
// order.
double rowDuration(const CloudProjectRow &row) { return row.linkedLocalProject ? row.linkedLocalProject->draft.duration : 0; }

} // namespace

QHash<QString, CloudProjectRecord> cloudProjectsByID(const QList<CloudProjectRecord> &cloudProjects)
{
    QHash<QString, CloudProjectRecord> byID;
    for (const CloudProjectRecord &record : cloudProjects) {
        if (!record.projectID)
            continue;
        const QString id = record.projectID->trimmed();
        if (id.isEmpty())
            continue;
        // QHash::insert would replace the earlier record, so the test is what makes the first one
        // win. Ids "c7" and " c7 " are the same key after trimming, and the second is logged and
        // dropped from the index only.
        if (byID.contains(id)) {
            logInventoryLine(QStringLiteral("[ProjectPicker] Duplicate cloud project ID ") + id +
                             QStringLiteral(" in cloud inventory; keeping the first record."));
            continue;
        }
        byID.insert(id, record);
    }
    return byID;
}

QHash<QString, Project> localProjectsByCloudProjectID(const QList<Project> &projects, const QHash<QUuid, QString> &links)
{
    QHash<QString, Project> byID;
    for (const Project &project : projects) {
        const std::optional<QString> id = trimmedLink(links, project.id);
        if (!id)
            continue;
        // Losing here affects only the cloud row's partner: makeLocalEntries still gives each
        // project its own entry, linked to the same cloud id.
        if (byID.contains(*id)) {
            logInventoryLine(QStringLiteral("[ProjectPicker] Duplicate local cloud link for cloud project ID ") + *id +
                             QStringLiteral("; keeping the first local project."));
            continue;
        }
        byID.insert(*id, project);
    }
    return byID;
}

QList<ProjectPickerEntry> makeLocalEntries(const QList<Project> &projects, const QHash<QUuid, QString> &links,
                                           const QHash<QString, CloudProjectRecord> &cloudByID)
{
    QList<ProjectPickerEntry> entries;
    entries.reserve(projects.size());
    for (const Project &project : projects) {
        ProjectPickerEntry entry{project.id, project, std::nullopt, std::nullopt};
        const auto link = links.constFind(project.id);
        if (link != links.constEnd()) {
            // The link is kept as stored and trimmed only for the lookup. An entry can therefore
            // have a cloud id but no record, for instance while the cloud list has not been
            // loaded.
            entry.linkedCloudProjectID = *link;
            const auto record = cloudByID.constFind(link->trimmed());
            if (record != cloudByID.constEnd())
                entry.linkedCloudProject = *record;
        }
        entries.append(std::move(entry));
    }
    return entries;
}

QList<CloudProjectRow> makeCloudRows(const QList<CloudProjectRecord> &cloudProjects, const QHash<QString, Project> &localByCloudID)
{
    QList<CloudProjectRow> rows;
    rows.reserve(cloudProjects.size());
    for (const CloudProjectRecord &record : cloudProjects) {
        // Each record gets a row, even without an id or with a duplicate one. Rows that share an
        // id also share the same linked local project.
        CloudProjectRow row{record, std::nullopt};
        const QString id = record.projectID.value_or(QString()).trimmed();
        if (!id.isEmpty()) {
            const auto local = localByCloudID.constFind(id);
            if (local != localByCloudID.constEnd())
                row.linkedLocalProject = *local;
        }
        rows.append(std::move(row));
    }
    return rows;
}

bool matchesSearch(const QString &displayName, const QString &searchText)
{
    return searchText.isEmpty() || Text::containsIgnoringCase(displayName, searchText);
}

std::optional<QDateTime> cloudUpdateDate(const CloudProjectRecord &record)
{
    if (!record.updatedAt)
        return std::nullopt;
    // The fractional form is tried first: a time ending in "10:00:00.250Z" is read here, while one
    // the first parser rejects, such as "10:00:00Z", gets a second try below.
    if (auto date = parseIso8601WithFractionalSeconds(*record.updatedAt))
        return date;
    return parseIso8601(*record.updatedAt);
}

void sortLocalEntries(QList<ProjectPickerEntry> &entries, ProjectSort sort)
{
    switch (sort) {
    case ProjectSort::recent:
        // Newest first. Equal times keep the order of the loaded list, which the stable sort
        // guarantees; the name and duration cases rely on the same.
        std::stable_sort(entries.begin(), entries.end(), [](const ProjectPickerEntry &a, const ProjectPickerEntry &b) {
            return a.localProject.modifiedAt > b.localProject.modifiedAt;
        });
        return;
    case ProjectSort::name:
        std::stable_sort(entries.begin(), entries.end(), [](const ProjectPickerEntry &a, const ProjectPickerEntry &b) {
            return nameBefore(a.displayName(), b.displayName());
        });
        return;
    case ProjectSort::duration:
        std::stable_sort(entries.begin(), entries.end(), [](const ProjectPickerEntry &a, const ProjectPickerEntry &b) {
            return a.localProject.draft.duration > b.localProject.draft.duration;
        });
        return;
    }
}

void sortCloudRows(QList<CloudProjectRow> &rows, ProjectSort sort)
{
    switch (sort) {
    case ProjectSort::recent: {
        // Dates parsed once; an absent date is the distant past.
        QList<std::pair<std::optional<QDateTime>, CloudProjectRow>> dated;
        dated.reserve(rows.size());
        // The rows are moved out, sorted with their dates and moved back. The braces evaluate left
        // to right, so the date is read before the row is moved.
        for (CloudProjectRow &row : rows)
            dated.append({cloudUpdateDate(row.cloudProject), std::move(row)});
        std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
            // Differing dates put a dated row before an undated one and the later date first.
            // Equal dates, or two absent ones, fall through to the name, so undated rows end up
            // last in name order.
            if (a.first != b.first)
                return a.first.has_value() && (!b.first || *a.first > *b.first);
            return nameBefore(a.second.displayName(), b.second.displayName());
        });
        rows.clear();
        for (auto &pair : dated)
            rows.append(std::move(pair.second));
        return;
    }
    case ProjectSort::name:
        std::stable_sort(rows.begin(), rows.end(), [](const CloudProjectRow &a, const CloudProjectRow &b) {
            return nameBefore(a.displayName(), b.displayName());
        });
        return;
    case ProjectSort::duration:
        std::stable_sort(rows.begin(), rows.end(), [](const CloudProjectRow &a, const CloudProjectRow &b) {
            const double left = rowDuration(a);
            const double right = rowDuration(b);
            // Ties are common because unlinked rows all count as 0. Durations of 12.5 for "c", 0
            // for "b" and 0 for "a" come out as c, a, b.
            if (left != right)
                return left > right;
            return nameBefore(a.displayName(), b.displayName());
        });
        return;
    }
}

PickerInventory buildInventory(const QList<Project> &projects, const QHash<QUuid, QString> &links,
                               const QList<CloudProjectRecord> &cloudProjects, const QString &searchText, ProjectSort sort)
{
    PickerInventory inventory;
    // This index serves the local entries; the reverse one, local projects by cloud id, is built
    // two lines down for the cloud rows.
    const QHash<QString, CloudProjectRecord> cloudByID = cloudProjectsByID(cloudProjects);
    inventory.localEntries = makeLocalEntries(projects, links, cloudByID);
    inventory.cloudRows = makeCloudRows(cloudProjects, localProjectsByCloudProjectID(projects, links));
    // Matches are copied, so the full lists keep their loaded order and size. The picker compares
    // the two sizes to tell an empty section from a search without matches.
    for (const ProjectPickerEntry &entry : std::as_const(inventory.localEntries)) {
        if (matchesSearch(entry.displayName(), searchText))
            inventory.visibleLocalEntries.append(entry);
    }
    for (const CloudProjectRow &row : std::as_const(inventory.cloudRows)) {
        if (matchesSearch(row.displayName(), searchText))
            inventory.visibleCloudRows.append(row);
    }
    // Sorting comes after the filter, so only the matching copies are ordered.
    sortLocalEntries(inventory.visibleLocalEntries, sort);
    sortCloudRows(inventory.visibleCloudRows, sort);
    return inventory;
}

} // namespace quorvel::ProjectPicker
