/*
 * Checks which files the workspace's document tree shows and where each of them really lies. Trees
 * built from real files and links are flattened into text lines and compared whole, together with
 * the warnings the listing writes to the log. The curated folders docs, scripts and user follow
 * one containment rule, except that user may be a link to a folder outside the workspace. Path
 * containment and sorting are also tested on their own, without the listing around them.
 */
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include "shared/process/LoggingService.h"
#include "tests/shared/workspace/WorkspaceDocumentTestSupport.h"
#include "tests/testkit/ClearedLog.h"

using namespace quorvel;
using quorvel::testing::WorkspaceFixture;

namespace {

// One line per item, depth-first, indented by depth: every field the tree carries.
void flatten(const QList<WorkspaceDocumentItem> &items, QStringList &lines, const QString &base, int depth = 0)
{
    for (const WorkspaceDocumentItem &item : items) {
        QString url = item.url;
        // The scratch folder has a different path on each run, so it is replaced by a fixed mark
        // before lines are compared.
        url.replace(base, QStringLiteral("<base>"));
        // A kind that is not set prints as "-", which is how folders are told from files in the
        // expected lines, next to the "dir" field.
        lines.append(QString(depth * 2, QLatin1Char(' '))
                     + QStringList{item.id, url, item.displayName, item.relativePath, item.rootName,
                                   item.isDirectory ? "dir" : "file",
                                   item.fileKind ? toRaw(*item.fileKind) : "-",
                                   item.previewKind ? toRaw(*item.previewKind) : "-",
                                   QString::number(item.fileSize)}
                           .join(QLatin1Char('|')));
        flatten(item.children, lines, base, depth + 1);
    }
}

class WorkspaceDocumentListingTest : public WorkspaceFixture {
protected:
    // The base fixture comes first, as it pins the collation locale and creates the workspace. The
    // log is cleared so that warnings() finds lines from this test and not from an earlier one.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        quorvel::testing::clearApplicationLog();
    }

    QStringList listing(const QString &workspacePath) const
    {
        QStringList lines;
        flatten(WorkspaceDocumentImportService::documentTree(workspacePath,
                                                             WorkspaceDocumentImportService::documentRootNames()),
                lines, base());
        return lines;
    }

    // Returns the message part of each warning this category has logged. A log that cannot be
    // opened counts as no warnings.
    QStringList warnings() const
    {
        // Waits for queued log lines to reach the file; reading without it could miss a warning
        // that was just written.
        LoggingService::drain();
        QFile log(LoggingService::logFilePath());
        QStringList found;
        if (!log.open(QIODevice::ReadOnly))
            return found;
        for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("[WARN] [WorkspaceDocuments] ")))
                found.append(line.section(QStringLiteral("[WorkspaceDocuments] "), 1));
        }
        return found;
    }
};

} // namespace

TEST_F(WorkspaceDocumentListingTest, TreeOfCuratedFoldersWithLinksHiddenAndUnsupportedEntries)
{
    write("ws/docs/briefs/plan.pdf", "plan");
    write("ws/docs/Notes.TXT", "hello");
    write("ws/docs/alpha.md", "");
    makeFolder("ws/docs/empty/deeper");
    write("ws/docs/media/clip.mov");
    write("ws/docs/.hidden.txt");
    write("ws/docs/.secret/x.md");
    write("elsewhere/secret.pdf");
    // Three links with three outcomes. outside.pdf leads out of the workspace and is rejected with
    // a warning, alias.txt leads to a file inside it and is listed, and linkdir is a link to a
    // folder, which is left out without a warning even though its target is inside.
    link("ws/docs/outside.pdf", at("elsewhere/secret.pdf"));
    link("ws/docs/alias.txt", QStringLiteral("../scripts/tool.csv"));
    link("ws/docs/linkdir", inWorkspace("scripts"));
    write("ws/scripts/tool.csv", "a,b\n");
    write("ws/notcurated/readme.md");
    write("shared-user/Guide.md", "guide");
    write("shared-user/sub/deep.docx", "docx!");
    write("shared-user/.trash/old.md");
    // user leads outside the workspace and is still listed. Its items are located in shared-user
    // but keep relative paths that start with user/.
    link("ws/user", at("shared-user"));

    // For alias.txt the name, the relative path and the kind come from the link, so it is a txt
    // although its target is a csv. The location and the size of 4 bytes come from the target
    // "a,b\n". Folders come before files on each level, and empty, which holds no document at any
    // depth, does not appear.
    const QStringList expected{
        "docs/|<base>/ws/docs|docs|docs|docs|dir|-|-|0",
        "  docs/briefs/|<base>/ws/docs/briefs|briefs|docs/briefs|docs|dir|-|-|0",
        "    docs/briefs/plan.pdf|<base>/ws/docs/briefs/plan.pdf|plan.pdf|docs/briefs/plan.pdf|docs|file|pdf|nativeDefaultApp|4",
        "  docs/alias.txt|<base>/ws/scripts/tool.csv|alias.txt|docs/alias.txt|docs|file|txt|quorvelTextPreview|4",
        "  docs/alpha.md|<base>/ws/docs/alpha.md|alpha.md|docs/alpha.md|docs|file|md|nativeDefaultApp|0",
        "  docs/Notes.TXT|<base>/ws/docs/Notes.TXT|Notes.TXT|docs/Notes.TXT|docs|file|txt|quorvelTextPreview|5",
        "scripts/|<base>/ws/scripts|scripts|scripts|scripts|dir|-|-|0",
        "  scripts/tool.csv|<base>/ws/scripts/tool.csv|tool.csv|scripts/tool.csv|scripts|file|csv|quorvelTextPreview|4",
        "user/|<base>/ws/user|user|user|user|dir|-|-|0",
        "  user/sub/|<base>/shared-user/sub|sub|user/sub|user|dir|-|-|0",
        "    user/sub/deep.docx|<base>/shared-user/sub/deep.docx|deep.docx|user/sub/deep.docx|user|file|docx|nativeDefaultApp|5",
        "  user/Guide.md|<base>/shared-user/Guide.md|Guide.md|user/Guide.md|user|file|md|nativeDefaultApp|5",
    };
    EXPECT_EQ(listing(workspace()), expected);
    // The list is compared whole, so hidden, unsupported and folder-link entries must not log
    // anything.
    EXPECT_EQ(warnings(), QStringList{"Rejected document outside workspace: " + inWorkspace("docs/outside.pdf")});

    // Reached through a link, the workspace lists the same, located at its real place.
    link("ws-link", workspace());
    EXPECT_EQ(listing(at("ws-link")), expected);

    const auto roots = WorkspaceDocumentImportService::documentRoots(workspace(), {"docs"});
    ASSERT_EQ(roots.size(), 1);
    // The four are plan.pdf, alias.txt, alpha.md and Notes.TXT; the folder briefs is not counted.
    EXPECT_EQ(roots.at(0).fileCount(), 4);
}

TEST_F(WorkspaceDocumentListingTest, UserLinkedAroundTheWorkspaceIsRefused)
{
    write("ws/docs/a.txt");
    write("neighbour.md");
    // This link leads to the folder that contains the workspace. Following it would list
    // neighbour.md and the workspace's own files a second time, so the root is refused as a whole
    // and logged, while docs is listed as usual.
    link("ws/user", base());
    const QStringList expected{
        "docs/|<base>/ws/docs|docs|docs|docs|dir|-|-|0",
        "  docs/a.txt|<base>/ws/docs/a.txt|a.txt|docs/a.txt|docs|file|txt|quorvelTextPreview|1",
    };
    EXPECT_EQ(listing(workspace()), expected);
    EXPECT_EQ(warnings(), QStringList{"Rejected directory outside workspace: " + inWorkspace("user")});
}

TEST_F(WorkspaceDocumentListingTest, FoldersWithoutDocumentsAreLeftOut)
{
    write("ws/docs/clip.mov");
    // Only the last extension counts, so this is a "bak" file and not a text document.
    write("ws/docs/notes.txt.bak");
    makeFolder("ws/docs/empty/nested");
    write("ws/scripts/.only-hidden.csv");
    write("ws/user"); // a file, not a folder
    EXPECT_TRUE(listing(workspace()).isEmpty());
    // A workspace folder that does not exist gives an empty tree. An empty workspace path is
    // different and throws, as the import tests show.
    EXPECT_TRUE(listing(at("no-such-workspace")).isEmpty());
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(WorkspaceDocumentListingTest, ContainmentOfCuratedLocations)
{
    write("ws/docs/a.pdf");
    write("outside/o.pdf");
    // "ws-other" begins with the same letters as "ws", so a plain text prefix test would wrongly
    // take it for part of the workspace.
    write("ws-other/f.pdf");
    write("shared/s.md");
    link("ws/docs/out.pdf", at("outside/o.pdf"));

    const struct {
        const char *userTarget; // where ws/user leads, relative to the scratch folder; none when empty
        const char *path;       // relative to the scratch folder
        const char *rootName;
        const char *expected;   // the admitted real location, or empty for a refusal
    } cases[] = {
        {"", "ws/docs/a.pdf", "docs", "ws/docs/a.pdf"},
        {"", "ws", "docs", "ws"},
        {"", "ws/docs/out.pdf", "docs", ""},
        {"", "ws/docs/../../outside/o.pdf", "docs", ""},
        {"", "ws-other/f.pdf", "docs", ""},
        {"shared", "ws/user/s.md", "user", "shared/s.md"},
        {"shared", "shared/s.md", "user", "shared/s.md"},
        {"shared", "shared/s.md", "docs", ""},
        {"shared", "outside/o.pdf", "user", ""},
        {"shared", "ws/docs/out.pdf", "user", ""},
        {".", "shared/s.md", "user", ""},            // user leads to the workspace's parent
        {"ws/docs", "outside/o.pdf", "user", ""},    // user leads into the workspace
        {"ws/docs", "ws/user/a.pdf", "user", "ws/docs/a.pdf"},
    };
    // The link in user widens the user root alone: with user leading to shared, shared/s.md is
    // admitted as "user" and refused as "docs". Dots are resolved before the test, so
    // ws/docs/../../outside/o.pdf counts as outside/o.pdf. With user leading to ws/docs,
    // ws/user/a.pdf is admitted as ws/docs/a.pdf, because that is inside the workspace anyway.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " as " + c.rootName + " with user -> " + c.userTarget);
        // Removes the link of the case before, since QFile::link does not replace an existing
        // entry. When there is none the call fails, which does no harm here.
        QFile::remove(inWorkspace("user"));
        if (*c.userTarget)
            link("ws/user", at(QLatin1String(c.userTarget)));
        const auto admitted = WorkspaceDocumentImportService::resolvedDocumentURL(
            at(QLatin1String(c.path)), workspace(), QLatin1String(c.rootName));
        // The result is the real location after links are followed, not the path that was asked
        // for.
        if (*c.expected)
            EXPECT_EQ(admitted, std::optional<QString>(at(QLatin1String(c.expected))));
        else
            EXPECT_EQ(admitted, std::nullopt);
    }
}

TEST(WorkspaceDocumentPathTest, InsideIsAWholeComponentPrefix)
{
    // "/a/bc" starts with the text "/a/b" but is a sibling, so the match has to end at a slash or
    // at the end of the path. A trailing slash on the root makes no difference, and a folder
    // counts as inside itself.
    const struct {
        const char *path;
        const char *root;
        bool inside;
    } cases[] = {
        {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true}, {"/a/b/c", "/a/b/", true},
        {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},    {"/x/y", "/", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WorkspaceDocumentImportService::isURLInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(WorkspaceDocumentSortTest, FoldersFirstThenNamesThenRelativePaths)
{
    // This test does not use the fixture, so it pins the locale itself. The order of names depends
    // on it.
    Collation::pinLocale(QLocale(QStringLiteral("en_US")));
    const auto item = [](const char *relativePath, bool isDirectory) {
        WorkspaceDocumentItem result;
        result.relativePath = QLatin1String(relativePath);
        result.displayName = result.relativePath.section(QLatin1Char('/'), -1);
        result.isDirectory = isDirectory;
        return result;
    };
    QList<WorkspaceDocumentItem> items{item("user/B.txt", false), item("docs/z", true),  item("docs/b.txt", false),
                                       item("docs/a10.md", false), item("docs/A", true), item("docs/a2.md", false)};
    WorkspaceDocumentImportService::sortItems(items);
    QStringList order;
    for (const WorkspaceDocumentItem &sorted : items)
        order.append(sorted.relativePath);
    // The folders A and z come first although z sorts after the file names. Digits are compared
    // one by one and not as numbers, so a10.md comes before a2.md. b.txt and B.txt differ only in
    // case, and the one below docs comes first.
    EXPECT_EQ(order, (QStringList{"docs/A", "docs/z", "docs/a10.md", "docs/a2.md", "docs/b.txt", "user/B.txt"}));
    // Undoes the pin, so that tests run later in the same process do not inherit this locale.
    Collation::unpinLocale();
}
