/*
 * Lays out project workspaces on disk and checks the result: working folders, the link to the
 * shared user folder and the guide file. A workspace test takes a fresh project id, puts any
 * obstacle in place first, calls prepareWorkspace and then reads the folder, the log or the
 * progress lines. Obstacles have to be written before that call, because it decides by what it
 * finds there. The last two tests leave workspaces aside and ask the service's static functions
 * for the guide text and for folders of the data root.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <QDirIterator>

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;

namespace {

class WorkspacePreparationTest : public ProjectManagerFixture {
protected:
    // Every item below the workspace with its kind, size and modification time: what a second
    // preparation must leave exactly as it was.
    static QStringList tree(const QString &root)
    {
        // Links are recorded under their own path, and hidden and system entries are taken in too,
        // so that a stray helper file left by a second preparation would show up in the
        // comparison.
        QStringList items;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // The root is cut off, so an entry reads like "/docs dir 4096 1700000000000".
            // isSymLink is asked before isDir because isDir follows a link: the "user" link to a
            // folder would otherwise be listed as a plain folder.
            items.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(info.filePath().mid(root.size()), info.isSymLink() ? QStringLiteral("link")
                                                   : info.isDir() ? QStringLiteral("dir") : QStringLiteral("file"))
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch()));
        }
        // QDirIterator promises no order, so two walks over the same tree are comparable only once
        // sorted.
        items.sort();
        return items;
    }
};

} // namespace

TEST_F(WorkspacePreparationTest, PreparesTheLayoutOnceAndASecondRunChangesNothing)
{
    // The progress lines compared below are written only while this switch is on, so the override
    // has to live as long as the test.
    const LaunchEnvironment::ScopedOverride debug({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-project-state")},
                                                  std::nullopt);
    const QUuid id = QUuid::createUuid();
    const QString workspace = workspaceOf(id);
    service().prepareWorkspace(id);

    for (const char *folder : {"assets", "scripts", "docs"})
        EXPECT_TRUE(QFileInfo(workspace + QLatin1Char('/') + folder).isDir()) << folder;
    EXPECT_TRUE(isLink(workspace + QStringLiteral("/user")));
    EXPECT_EQ(QFileInfo(workspace + QStringLiteral("/user")).symLinkTarget(), AppDataPaths::sharedUserDirectory());
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/QUORVEL_SPEC.md")), "# Guide\n");
    // The whole list is compared, so up to here the bootstrap must have run exactly once, and for
    // this workspace.
    EXPECT_EQ(pythonBootstraps, QStringList{workspace});
    const QString idText = uuidText(id);
    // The order counts as well: the three folders in turn, then the guide.
    EXPECT_EQ(progressLines(), (QStringList{QStringLiteral("✓ Created workspace assets directory for project: ") + idText,
                                            QStringLiteral("✓ Created workspace scripts directory for project: ") + idText,
                                            QStringLiteral("✓ Created workspace docs directory for project: ") + idText,
                                            QStringLiteral("✓ Added QUORVEL_SPEC.md to workspace: ") + workspace
                                                + QStringLiteral("/QUORVEL_SPEC.md")}));

    // Taken after the first run. As modification times are part of it, even rewriting a file with
    // the same bytes would break the match.
    const QStringList before = tree(workspace);
    const int linesBefore = int(progressLines().size());
    service().prepareWorkspace(id);
    EXPECT_EQ(tree(workspace), before);
    EXPECT_EQ(progressLines().size(), linesBefore);
}

TEST_F(WorkspacePreparationTest, ProgressLinesNeedTheProjectStateDebugSwitch)
{
    service().prepareWorkspace(QUuid::createUuid());
    EXPECT_TRUE(progressLines().isEmpty());
}

TEST_F(WorkspacePreparationTest, ARealUserFolderOnlyWarnsOnceAndPreparationGoesOn)
{
    const QUuid id = QUuid::createUuid();
    const QString workspace = workspaceOf(id);
    // Writing the note also creates "user" as a real folder, which blocks the link that belongs
    // there.
    writeFile(workspace + QStringLiteral("/user/notes.txt"), "mine");
    // A file where "assets" belongs counts as present and is left alone.
    writeFile(workspace + QStringLiteral("/assets"), "not a folder");

    service().prepareWorkspace(id);

    const QStringList warnings = logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectManager"));
    ASSERT_EQ(warnings.size(), 1);
    // The start and the end are matched apart, which leaves the path between them unchecked.
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Failed to ensure workspace user symlink for ") + uuidText(id)
                                       + QStringLiteral(": Workspace user path already exists and is not a symlink: ")));
    EXPECT_TRUE(warnings[0].endsWith(QStringLiteral(". Continuing — agent features that depend on workspace/user may be "
                                                    "degraded until the obstruction is resolved.")));
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/user/notes.txt")), "mine");
    EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/assets")), "not a folder");
    EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/scripts")).isDir());
    EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/docs")).isDir());
    EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/QUORVEL_SPEC.md")).isFile());
}

TEST_F(WorkspacePreparationTest, GuidePlacementTable)
{
    // An empty optional means "no such file": nothing is written before the call, or nothing may
    // stand at the root after it.
    struct Case {
        const char *name;
        std::optional<QByteArray> atRoot;
        std::optional<QByteArray> inDocs;
        bool resource;
        std::optional<QByteArray> expectedRoot;
    };
    const Case cases[] = {
        {"edited root copy wins, docs copy removed", QByteArray("edited"), QByteArray("old"), true, QByteArray("edited")},
        {"docs copy moves to the root", std::nullopt, QByteArray("old"), true, QByteArray("old")},
        {"resource written when none exists", std::nullopt, std::nullopt, true, QByteArray("# Guide\n")},
        {"no resource, no guide, no failure", std::nullopt, std::nullopt, false, std::nullopt},
    };
    // The case without a resource deletes the fixture's guide and nothing in the loop puts it
    // back, so it has to stay last; a later case with resource set to true would find none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case gives it an untouched workspace, so no guide is carried over from
        // the case before.
        const QUuid id = QUuid::createUuid();
        const QString workspace = workspaceOf(id);
        if (c.atRoot)
            writeFile(workspace + QStringLiteral("/QUORVEL_SPEC.md"), *c.atRoot);
        if (c.inDocs)
            writeFile(workspace + QStringLiteral("/docs/QUORVEL_SPEC.md"), *c.inDocs);
        if (!c.resource)
            QFile::remove(resourcesFolder() + QStringLiteral("/QUORVEL_SPEC.md"));

        EXPECT_NO_THROW(service().prepareWorkspace(id));

        EXPECT_EQ(QFileInfo::exists(workspace + QStringLiteral("/QUORVEL_SPEC.md")), c.expectedRoot.has_value());
        if (c.expectedRoot) {
            EXPECT_EQ(quorvel::testing::fileBytes(workspace + QStringLiteral("/QUORVEL_SPEC.md")), *c.expectedRoot);
        }
        // The copy in docs has to go in every case, while the folder itself stays.
        EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/docs/QUORVEL_SPEC.md")));
        EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/docs")).isDir());
    }
}

TEST_F(WorkspacePreparationTest, TheGuideIsReadFromTheResourcesSubfolderFirst)
{
    // Both places hold a guide now, with different text, so the result tells which one was read.
    // Once the nested file is removed, the same call falls back to the one directly in the
    // resources folder.
    writeFile(resourcesFolder() + QStringLiteral("/Resources/QUORVEL_SPEC.md"), "nested");
    EXPECT_EQ(ProjectManagerService::readSpecResource(), QStringLiteral("nested"));
    QFile::remove(resourcesFolder() + QStringLiteral("/Resources/QUORVEL_SPEC.md"));
    EXPECT_EQ(ProjectManagerService::readSpecResource(), QStringLiteral("# Guide\n"));
}

TEST_F(WorkspacePreparationTest, DirectoriesOfTheDataRootAreMadeOnFirstUse)
{
    const QString projects = ProjectManagerService::directory(QStringLiteral("Projects"));
    EXPECT_EQ(projects, dataRoot() + QStringLiteral("/Projects"));
    EXPECT_TRUE(QFileInfo(projects).isDir());
    // Whatever stands there is accepted.
    writeFile(dataRoot() + QStringLiteral("/Odd"), "file");
    // A plain file under the asked name is no error: the path comes back as if it were a folder,
    // so a caller can't conclude from the call alone that it may write below it.
    EXPECT_EQ(ProjectManagerService::directory(QStringLiteral("Odd")), dataRoot() + QStringLiteral("/Odd"));
}
