/*
 * Pins down the workspace's folder layout, the rule for FCPXML paths an agent may use, the error
 * texts, and the seeding and cleanup of workspace files. Path values are computed from the root
 * first; the service then creates folders and writes or removes files at those paths. The seeding
 * tests redirect the resources folder through an environment variable, which is process-wide state
 * and is therefore put back when each test ends.
 */
#include "WorkspaceTestSupport.h"

#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/workspace/WorkspaceError.h"

#include <QDir>

using namespace quorvel;
using namespace quorvel::testing;
using Service = QuorvelFinalCutWorkspaceService;

namespace {

// Points the resources variable at another folder for the lifetime of the object. The destructor
// restores it, so an assertion that leaves the test early does not leak the value into later
// tests.
class ScopedResourcesDir {
public:
    explicit ScopedResourcesDir(const QByteArray &value) : m_old(qgetenv("QUORVEL_APP_RESOURCES_DIR"))
    {
        // Has to be read before qputenv, after which the variable would count as set in every
        // case.
        m_had = qEnvironmentVariableIsSet("QUORVEL_APP_RESOURCES_DIR");
        qputenv("QUORVEL_APP_RESOURCES_DIR", value);
    }
    ~ScopedResourcesDir()
    {
        // A variable that was unset is removed again, since writing back the empty m_old would
        // leave it set but empty.
        if (m_had)
            qputenv("QUORVEL_APP_RESOURCES_DIR", m_old);
        else
            qunsetenv("QUORVEL_APP_RESOURCES_DIR");
    }

private:
    QByteArray m_old;
    // Tells an unset variable from an empty one; qgetenv returns an empty array for both.
    bool m_had = false;
};

} // namespace

TEST(WorkspacePaths, RootIsStandardizedButLinksAreKept)
{
    // "." is dropped, "c/.." cancels out and the trailing slashes go, which leaves
    // "/a/b/workspace".
    const QuorvelFinalCutWorkspacePaths paths(QStringLiteral("/a/b/./c/../workspace//"));
    EXPECT_EQ(paths.root, QStringLiteral("/a/b/workspace"));
    EXPECT_EQ(paths.metadata, QStringLiteral("/a/b/workspace/workspace.json"));
    EXPECT_EQ(paths.currentLibraryXML, QStringLiteral("/a/b/workspace/fcp/current_library.fcpxml"));
    EXPECT_EQ(paths.openCodeDirectory, QStringLiteral("/a/b/workspace/.opencode"));

    ScratchDir scratch;
    QDir(scratch.path()).mkdir(QStringLiteral("real"));
    QFile::link(scratch.filePath(QStringLiteral("real")), scratch.filePath(QStringLiteral("link")));
    // Standardizing works on the text only: the root keeps the name "link" and does not become
    // "real".
    EXPECT_EQ(QuorvelFinalCutWorkspacePaths(scratch.filePath(QStringLiteral("link"))).root,
              scratch.filePath(QStringLiteral("link")));
}

TEST(WorkspacePaths, FoldersAreCreatedIdempotently)
{
    ScratchDir scratch;
    const QuorvelFinalCutWorkspacePaths paths(scratch.filePath(QStringLiteral("ws")));
    Service::createWorkspaceDirectories(paths);
    // The second call finds the folders in place and must still succeed.
    Service::createWorkspaceDirectories(paths);
    const QStringList folders = paths.directoriesToCreate();
    // Adding a folder to the layout or dropping one means changing this number as well.
    EXPECT_EQ(folders.size(), 16);
    for (const QString &folder : folders)
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // Named outright, because the loop above only shows that the service creates what its own list
    // contains.
    EXPECT_TRUE(QFileInfo(paths.join(QStringLiteral("assets/sticker"))).isDir());
}

TEST(WorkspacePaths, FCPXMLPathRule)
{
    // One request and its outcome. When accepted is set, the other two outcome fields are not
    // looked at.
    struct Case {
        const char *requested;
        const char *accepted; // nullptr: refused
        WorkspaceError::Case refusal;
        // Text the error must carry. It is partly tidied: "./Current_Project.fcpxml" is reported
        // as "Current_Project.fcpxml", while a ".." stays visible.
        const char *carried;
    };
    // A leading slash is taken as relative to the workspace, and folder and extension match in any
    // letter case while the spelling is kept. Two dots are refused even inside a file name such as
    // "a..b.fcpxml". A request that tidies to nothing, such as "./.", counts as missing and not as
    // rejected.
    const Case cases[] = {
        {"/fcp//snapshots/./cut.fcpxml", "fcp/snapshots/cut.fcpxml", {}, nullptr},
        {"  fcp/threads/abc/project.fcpxml\n", "fcp/threads/abc/project.fcpxml", {}, nullptr},
        {"FCP/Proposals/A.FCPXML", "FCP/Proposals/A.FCPXML", {}, nullptr},
        {"fcp/snapshots/a..b.fcpxml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "fcp/snapshots/a..b.fcpxml"},
        {"fcp/../fcp/snapshots/a.fcpxml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "fcp/../fcp/snapshots/a.fcpxml"},
        {"fcp/current_library.fcpxml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "fcp/current_library.fcpxml"},
        {"./Current_Project.fcpxml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "Current_Project.fcpxml"},
        {"fcp/snapshots/cut.xml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "fcp/snapshots/cut.xml"},
        {"docs/cut.fcpxml", nullptr, WorkspaceError::Case::rejectedSharedSnapshotPath, "docs/cut.fcpxml"},
        {"", nullptr, WorkspaceError::Case::missingExplicitFCPXMLPath, ""},
        {"./.", nullptr, WorkspaceError::Case::missingExplicitFCPXMLPath, ""},
    };
    for (const Case &c : cases) {
        const QString requested = QString::fromUtf8(c.requested);
        if (c.accepted) {
            EXPECT_EQ(Service::fcpxmlFileName(requested), QString::fromUtf8(c.accepted)) << c.requested;
            // Accepted rows have no carried text and only a filler refusal, so they must not reach
            // the checks below.
            continue;
        }
        const auto error = expectThrows<WorkspaceError>([&] { Service::fcpxmlFileName(requested); });
        EXPECT_EQ(error.errorCase(), c.refusal) << c.requested;
        EXPECT_EQ(error.text(), QString::fromUtf8(c.carried)) << c.requested;
    }
}

TEST(WorkspacePaths, ErrorTexts)
{
    // An empty event name leaves the "in Event" part out of the sentence.
    EXPECT_EQ(WorkspaceError::activeProjectNotFound(QStringLiteral("Cut 1"), QString()).description(),
              QStringLiteral("Raw Final Cut FCPXML does not contain Project 'Cut 1'."));
    EXPECT_EQ(WorkspaceError::activeProjectAmbiguous(QStringLiteral("Cut 1"), QStringLiteral("Day 1")).description(),
              QStringLiteral("Raw Final Cut FCPXML contains multiple Projects named 'Cut 1' in Event 'Day 1'."));
    EXPECT_EQ(WorkspaceError::rejectedSharedSnapshotPath(QStringLiteral("x")).description(),
              QStringLiteral("Refusing to read/write shared snapshot path 'x'. Use fcp/threads/<threadID>/…, "
                             "fcp/snapshots/, or fcp/proposals/."));
    // Equality still tells an absent event name from an empty one.
    EXPECT_FALSE(WorkspaceError::activeProjectNotFound(QStringLiteral("A"), std::nullopt)
                 == WorkspaceError::activeProjectNotFound(QStringLiteral("A"), QString()));
}

TEST(WorkspaceSeeding, PromptResourcesComeFromTheResourcesFolder)
{
    ScratchDir resources;
    // The spaces and the newline around the path must be trimmed, or the lookups below would miss
    // the folder.
    ScopedResourcesDir env("  " + resources.path().toUtf8() + "\n");
    // The folder exists but is still empty, so the lookup gives no value and does not throw.
    EXPECT_EQ(Service::promptResourceURL(QStringLiteral("FCPXML_SPEC")), std::nullopt);
    // Each resource file contains its own resource name, so the content of a seeded file shows
    // which resource it was copied from.
    for (const PromptResourceSeed &seed : Service::promptResourceSeeds())
        writeFile(resources.filePath(seed.resourceName + QStringLiteral(".md")), seed.resourceName.toUtf8());
    EXPECT_EQ(Service::promptResourceURL(QStringLiteral("FCPXML_SPEC")),
              resources.filePath(QStringLiteral("FCPXML_SPEC.md")));

    ScratchDir workspace;
    // Seeding overwrites an existing prompt file, so a workspace picks up the current text each
    // time it is seeded.
    writeFile(workspace.filePath(QStringLiteral("CLAUDE.md")), "stale copy");
    Service::seedWorkspace(workspace.path());
    EXPECT_EQ(readFile(workspace.filePath(QStringLiteral("CLAUDE.md"))), QByteArray("CLAUDE_FINAL_CUT"));
    EXPECT_EQ(readFile(workspace.filePath(QStringLiteral(".quorvel/TERMINAL_MODE_CODEX.md"))),
              QByteArray("TERMINAL_MODE_CODEX_FINAL_CUT"));

    // One absent resource is enough to make seeding fail, and the error names that file.
    QFile::remove(resources.filePath(QStringLiteral("TERMINAL_MODE_CLAUDE_FINAL_CUT.md")));
    const auto error = expectThrows<WorkspaceError>([&] { Service::seedWorkspace(workspace.path()); });
    EXPECT_EQ(error.description(), QStringLiteral("Missing bundled Final Cut prompt resource TERMINAL_MODE_CLAUDE_FINAL_CUT.md "
                                                  "(checked Bundle.main and QUORVEL_APP_RESOURCES_DIR)."));

    // A resource that is there but cannot be read is missing just the same.
    QDir().mkpath(resources.filePath(QStringLiteral("TERMINAL_MODE_CLAUDE_FINAL_CUT.md")));
    // A folder now bears the resource's name: the path exists but cannot be read as a file. The
    // whole error must equal the one for the absent file.
    EXPECT_EQ(expectThrows<WorkspaceError>([&] { Service::seedWorkspace(workspace.path()); }), error);
}

TEST(WorkspaceSeeding, ShippedPromptResourcesSeedAWorkspace)
{
    // Uses the real resources from the source tree, so a prompt file that is renamed or dropped
    // there makes seeding fail here.
    ScopedResourcesDir env(QFile::encodeName(quorvel::testing::sourceDir()) + "/resources/final-cut-agent");
    ScratchDir workspace;
    Service::seedWorkspace(workspace.path());
    // Only the start of the heading is compared, which leaves the rest of the document free to
    // change.
    EXPECT_TRUE(readFile(workspace.filePath(QStringLiteral("FCPXML_SPEC.md"))).startsWith("# FCPXML"));
}

TEST(WorkspaceSeeding, PlaceholderManifestAndOlderLayout)
{
    ScratchDir scratch;
    const QuorvelFinalCutWorkspacePaths paths(scratch.path());
    Service::createWorkspaceDirectories(paths);
    Service::writePlaceholderAssetManifestIfMissing(paths);
    EXPECT_EQ(readFile(paths.assetManifest),
              QByteArray("# ASSET_MANIFEST\n\nScope: event\n\nNo Final Cut assets have been preprocessed yet."));
    // Once the manifest has content, a further call must leave it alone; otherwise the placeholder
    // would wipe out a real table.
    writeFile(paths.assetManifest, "real table");
    Service::writePlaceholderAssetManifestIfMissing(paths);
    EXPECT_EQ(readFile(paths.assetManifest), QByteArray("real table"));

    // File names of the older layout, two in the root and two below "fcp". Cleanup removes these
    // and must spare the snapshot written next to them.
    const QStringList old = {QStringLiteral("raw_source.fcpxml"), QStringLiteral("current_spec.fcpxml"),
                             QStringLiteral("fcp/source.fcpxml"), QStringLiteral("fcp/current_project.fcpxml")};
    for (const QString &name : old)
        writeFile(paths.join(name), "x");
    writeFile(paths.join(QStringLiteral("fcp/snapshots/keep.fcpxml")), "x");
    Service::removeDeprecatedWorkspaceFiles(paths);
    for (const QString &name : old)
        EXPECT_FALSE(QFileInfo::exists(paths.join(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(paths.join(QStringLiteral("fcp/snapshots/keep.fcpxml"))));

    // An "fcp" that an agent turned into a link to another folder is not cleaned up through.
    ScratchDir outside;
    // The file has one of the deprecated names on purpose: a cleanup that followed the link would
    // delete it.
    writeFile(outside.filePath("source.fcpxml"), "someone else's");
    // The real folder has to go first, as a link cannot be created under a name that is taken.
    ASSERT_TRUE(QDir(paths.join(QStringLiteral("fcp"))).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), paths.join(QStringLiteral("fcp"))));
    // Cleanup must report the link with an error and not skip it silently.
    EXPECT_THROW(Service::removeDeprecatedWorkspaceFiles(paths), WorkspaceError);
    EXPECT_EQ(readFile(outside.filePath("source.fcpxml")), QByteArray("someone else's"));
}
