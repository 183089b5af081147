#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::TestProjectCleanup {

// The draft-name prefixes that mark a project as made by a self-test suite. A suite names every
// project it creates with one of them, so the next run finds what a crashed run left behind.
const QStringList &testProjectPrefixes();

// Whether a draft name marks a test project: it begins with one of the prefixes.
bool isTestDraftName(const QString &draftName);

// Removes what earlier runs left of their test projects from the application's data folder
// ("Quorvel" in the Application Support folder): the workspace, the project file
// "<id>.json" and the internal-assets entry of every workspace whose name is a UUID and whose
// ".project_metadata.json" names a test draft. Returns the number of entries removed; 0 when the
// Application Support folder is unknown. Never throws.
qint64 cleanOrphanedTestProjects();

// The same over a given data folder. Nothing outside it is touched: links are never followed,
// neither when identifying workspaces nor when removing, and only removals that succeeded count.
qint64 cleanOrphanedTestProjects(const QString &baseFolder);

} // namespace quorvel::TestProjectCleanup
