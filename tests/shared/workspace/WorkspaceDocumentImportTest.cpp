/*
 * Runs imports against real files in a scratch folder and looks at what lands in the workspace's
 * docs folder. A selection is expanded to supported files, ordered by path, given free names and
 * copied flat into docs. The tests pin that order, because it decides which file is renamed and
 * which copies exist when a later one fails. Others cover refusals: an empty selection, no
 * workspace path, and a docs link that leads out of the workspace. Failures in the selection or
 * workspace arrive as ImportError, failed copies as FileSystemError.
 */
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include "platform/foundation/FileSystemError.h"
#include "tests/shared/workspace/WorkspaceDocumentTestSupport.h"

#include <sys/stat.h>

using namespace quorvel;
using quorvel::testing::WorkspaceFixture;
using ImportError = WorkspaceDocumentImportService::ImportError;

namespace {

// The placeholder keeps a missing or unreadable file from passing as an empty one in a comparison.
QByteArray contentsOf(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are included so that leftovers such as dot files or dangling links
// show up in the comparison too.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class WorkspaceDocumentImportTest : public WorkspaceFixture {
protected:
    QString docs() const { return inWorkspace(QStringLiteral("docs")); }

    // Returns the destination names in copy order, after checking that each copy sits directly in
    // docs and not in a subfolder.
    QStringList importNames(const QStringList &sources) const
    {
        QStringList names;
        for (const QString &destination : WorkspaceDocumentImportService::importDocuments(sources, workspace())) {
            EXPECT_EQ(QFileInfo(destination).path(), docs());
            names.append(QFileInfo(destination).fileName());
        }
        return names;
    }
};

} // namespace

TEST_F(WorkspaceDocumentImportTest, CollidingNamesGetTheFirstFreeNumberAndKeepTheirCase)
{
    const struct {
        const char *label;
        QStringList existing; // already in docs
        QStringList sources;  // below the scratch folder, in selection order
        QStringList expected; // destination names, in copy order
    } cases[] = {
        {"case-insensitive clash", {"Report.pdf"}, {"src/report.PDF"}, {"report_1.PDF"}},
        {"path order decides who is renamed", {}, {"y/A.TXT", "x/a.txt"}, {"a.txt", "A_1.TXT"}},
        {"numbering skips taken names", {"notes.txt", "NOTES_1.txt"}, {"src/notes.txt"}, {"notes_2.txt"}},
        {"three of a name", {}, {"a/plan.md", "b/plan.md", "c/Plan.md"}, {"plan.md", "plan_1.md", "Plan_2.md"}},
    };
    // In the second case the selection is y/A.TXT, x/a.txt. By path x/a.txt goes first and keeps
    // its name; A.TXT then clashes regardless of case and becomes A_1.TXT. In the third case
    // NOTES_1.txt already holds number 1, so notes.txt becomes notes_2.txt.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts without the docs of the one before, otherwise earlier copies would
        // count as taken names and shift the numbers.
        QDir(docs()).removeRecursively();
        QDir(at("src")).removeRecursively();
        for (const QString &name : c.existing)
            write(QStringLiteral("ws/docs/") + name, "old");
        QStringList sources;
        for (const QString &source : c.sources)
            sources.append(write(source, source.toUtf8()));
        EXPECT_EQ(importNames(sources), c.expected);
        // The files that were there first have to keep their contents: a clash renames the
        // newcomer and does not overwrite.
        for (const QString &name : c.existing)
            EXPECT_EQ(contentsOf(docs() + QLatin1Char('/') + name), "old") << name.toStdString();
    }

    // A hidden entry holds no name: the copy goes for it, fails in words and leaves it as it was.
    QDir(docs()).removeRecursively();
    write("ws/docs/.keep.csv", "old");
    try {
        WorkspaceDocumentImportService::importDocuments({write("src/.keep.csv", "new")}, workspace());
        // ADD_FAILURE lets the test go on, so the two checks on the folder after the try block
        // still run; FAIL would return at once.
        ADD_FAILURE() << "copied onto a hidden entry or beside it";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::itemExists);
    }
    EXPECT_EQ(namesIn(docs()), QStringList{".keep.csv"});
    EXPECT_EQ(contentsOf(docs() + QStringLiteral("/.keep.csv")), "old");
}

TEST(WorkspaceDocumentDestinationTest, NamesWithoutExtensionAndRepeatedCalls)
{
    // The set holds names in lower case, which is what makes the clash test ignore case.
    // destinationURL adds the name it picks to the set, so one set has to serve a whole run of
    // calls.
    QSet<QString> taken{QStringLiteral("readme"), QStringLiteral("archive.tar.gz")};
    const QString folder = QStringLiteral("/ws/docs");
    EXPECT_EQ(WorkspaceDocumentImportService::destinationURL("/x/README", folder, taken), "/ws/docs/README_1");
    // "readme" was taken from the start and the call above added "readme_1", so the next free
    // number is 2. The spelling of this source is kept.
    EXPECT_EQ(WorkspaceDocumentImportService::destinationURL("/y/readme", folder, taken), "/ws/docs/readme_2");
    // Only the last extension is kept apart from the base.
    EXPECT_EQ(WorkspaceDocumentImportService::destinationURL("/x/archive.tar.gz", folder, taken),
              "/ws/docs/archive.tar_1.gz");
    EXPECT_EQ(WorkspaceDocumentImportService::destinationURL("/x/fresh.md", folder, taken), "/ws/docs/fresh.md");
    EXPECT_TRUE(taken.contains("readme_1") && taken.contains("readme_2") && taken.contains("fresh.md"));
}

TEST_F(WorkspaceDocumentImportTest, FolderSelectionCopiesSupportedRegularFilesFlat)
{
    write("pick/top.txt", "top");
    write("pick/deep/er/Nested.PDF", "pdf");
    write("pick/deep/clip.mov");
    write("pick/.hidden.md");
    write("pick/.cache/inside.csv");
    write("elsewhere/outside.md", "outside");
    // Links found while walking a selected folder are not followed, whether they lead to a file or
    // a folder. A link that is itself selected is treated differently, as the next test shows.
    link("pick/linked.md", at("elsewhere/outside.md"));
    link("pick/linkedFolder", at("elsewhere"));

    // The order is by full source path, not by file name: pick/deep/er/Nested.PDF comes before
    // pick/top.txt. The subfolders are not recreated in docs.
    EXPECT_EQ(importNames({at("pick")}), (QStringList{"Nested.PDF", "top.txt"}));
    EXPECT_EQ(namesIn(docs()), (QStringList{"Nested.PDF", "top.txt"}));
    EXPECT_EQ(contentsOf(docs() + "/Nested.PDF"), "pdf");
}

TEST_F(WorkspaceDocumentImportTest, SelectedLinkBringsItsDocumentAndMissingItemsAreSkipped)
{
    write("elsewhere/real.md", "real text");
    // The target text is relative to the folder of the link, so from pick it leads to
    // elsewhere/real.md.
    const QString selectedLink = link("pick/shortcut.md", QStringLiteral("../elsewhere/real.md"));

    // The copy is named after the link, not after real.md, and the missing gone.txt is passed over
    // without an error.
    EXPECT_EQ(importNames({at("pick/gone.txt"), selectedLink}), QStringList{"shortcut.md"});
    const QString copy = docs() + "/shortcut.md";
    // The copy has to be a regular file with the text in it. A copied link would carry the
    // relative target along, which leads elsewhere from docs.
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(contentsOf(copy), "real text");
}

TEST_F(WorkspaceDocumentImportTest, NothingSupportedFailsAndOnlyANonEmptySelectionCreatesDocs)
{
    const QString clip = write("src/clip.mov");
    try {
        WorkspaceDocumentImportService::importDocuments({}, workspace());
        FAIL() << "an empty selection imported something";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.errorCase(), ImportError::Case::noSupportedDocuments);
    }
    // An empty selection is refused before docs is created, so the workspace stays untouched.
    EXPECT_FALSE(QFileInfo::exists(docs()));

    try {
        // The video has no supported extension and the PDF does not exist, so nothing is left to
        // copy. As the selection was not empty, docs has been created by then and stays behind
        // empty.
        WorkspaceDocumentImportService::importDocuments({clip, at("src/missing.pdf")}, workspace());
        FAIL() << "a video was imported as a document";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "No supported document files were selected.");
    }
    EXPECT_TRUE(QFileInfo(docs()).isDir());
    EXPECT_TRUE(namesIn(docs()).isEmpty());
}

TEST_F(WorkspaceDocumentImportTest, EmptyWorkspacePathIsAMissingWorkspace)
{
    const QString source = write("src/a.txt");
    // An empty workspace path joined with "docs" could be taken relative to the current folder.
    // With the scratch folder as current folder, such a stray docs would appear where the last
    // check looks for it.
    QDir::setCurrent(base());
    try {
        WorkspaceDocumentImportService::importDocuments({source}, QString());
        FAIL() << "imported without a workspace";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.errorCase(), ImportError::Case::missingWorkspace);
    }
    try {
        WorkspaceDocumentImportService::documentTree(QString(), WorkspaceDocumentImportService::documentRootNames());
        FAIL() << "listed without a workspace";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "No project workspace is available.");
    }
    // Leaves the scratch folder before it is removed, so later tests do not run from a folder that
    // is gone.
    QDir::setCurrent(QDir::rootPath());
    EXPECT_FALSE(QFileInfo::exists(at("docs")));
}

TEST_F(WorkspaceDocumentImportTest, CopyFailureKeepsEarlierCopiesAndStopsThere)
{
    const QString first = write("src/a.txt", "a");
    const QString fifo = at("src/b.txt");
    // A named pipe has a supported extension here but is no regular file, which makes its copy
    // fail at a known point in the run.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString third = write("src/c.txt", "c");

    // The selection is given in reverse. Copies go in path order: a.txt succeeds, b.txt throws and
    // c.txt is not reached, so only a.txt is in docs. Earlier copies are not rolled back.
    EXPECT_THROW(WorkspaceDocumentImportService::importDocuments({third, fifo, first}, workspace()), FileSystemError);
    EXPECT_EQ(namesIn(docs()), QStringList{"a.txt"});
}

TEST_F(WorkspaceDocumentImportTest, DocsLeadingOutsideTheWorkspaceIsRefused)
{
    const QString source = write("src/a.txt");
    makeFolder("outside");
    link("ws/docs", at("outside"));
    try {
        WorkspaceDocumentImportService::importDocuments({source}, workspace());
        FAIL() << "imported through a link out of the workspace";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.errorCase(), ImportError::Case::documentsFolderOutsideWorkspace);
    }
    // The refusal has to come before the copy, since writing through the link would put a.txt into
    // the outside folder.
    EXPECT_TRUE(namesIn(at("outside")).isEmpty());

    // A dangling link is refused before anything is created at its target.
    QFile::remove(docs());
    // Removing docs above deleted the link and not the folder it led to, so the path is free for a
    // new link.
    link("ws/docs", at("later/docs"));
    EXPECT_THROW(WorkspaceDocumentImportService::importDocuments({source}, workspace()), ImportError);
    // Creating docs with its parents before checking where it leads would leave the "later" folder
    // behind.
    EXPECT_FALSE(QFileInfo::exists(at("later")));

    // A link to a folder inside the workspace is fine.
    QFile::remove(docs());
    makeFolder("ws/library/docs");
    link("ws/docs", QStringLiteral("library/docs"));
    // importNames also checks that the returned path is below ws/docs, so destinations are
    // reported through the link, while the file itself lands in ws/library/docs.
    EXPECT_EQ(importNames({source}), QStringList{"a.txt"});
    EXPECT_TRUE(QFileInfo::exists(inWorkspace("library/docs/a.txt")));
}
