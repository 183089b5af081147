/*
 * Checks how importDocuments copies picked documents into the docs folder of a workspace and what
 * it reports for each item. Every fixture test has its own workspace folder with a metadata file,
 * and a scratch folder to pick from. A request pairs bookmarks with paths by position; the import
 * helper builds matching pairs, while the tests of mismatched, damaged or stale bookmarks fill the
 * request themselves. Replies are mostly compared whole, and several tests then list docs to catch
 * copies that should not be there.
 */
#include "final-cut-agent/broker/BrokerDocumentImport.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/desktop/SecurityScopedBookmark.h"
#include "shared/protocol/FCPContextRequests.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;
using ImportReply = QuorvelFCPImportDocumentsReply;
using ItemResult = ImportReply::ItemResult;
using ImportOutcome = ItemResult::Outcome;

// Expected in the refusal messages word for word, so a change to the supported extensions or to
// their order shows up here.
const QString supported = QStringLiteral("csv, docx, md, pdf, pptx, txt");

// Creates missing parent folders, so docs can be filled before any import has made it, and
// replaces an existing file. A failed ASSERT leaves only this helper, not the test that called it.
void writeImportFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class DocumentImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter goes up before it is used, so the first workspace is Import-1, and no two
        // tests of one run share a docs folder.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/Import-")
                    + QString::number(++counter);
        QDir().mkpath(workspace);
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Volumes/Media/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace + "/workspace.json");
    }
    // The workspace is not part of the picks scratch folder, so it is removed here.
    void TearDown() override { QDir(workspace).removeRecursively(); }

    // Each picked item as the panel sends it: its bookmark and the path it saw.
    ImportReply import(const QStringList &picked)
    {
        FCPImportDocumentsRequest request{workspace, {}, {}};
        for (const QString &path : picked) {
            request.sourceBookmarks.append(SecurityScopedBookmark::create(path));
            request.sourcePaths.append(path);
        }
        return Broker::importDocuments(request);
    }
    // Hidden files are listed too, so an unwanted copy of one cannot go unnoticed. A docs folder
    // that does not exist gives an empty list.
    QStringList docs() const { return QDir(workspace + "/docs").entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Static because GoogleTest makes a new fixture object for each test; an ordinary member would
    // start again at zero.
    static inline int counter = 0;
    QString workspace;
    ScratchDir picks;
};

} // namespace

TEST_F(DocumentImport, NamesStayUniqueWithoutRegardToCase)
{
    // Report.PDF takes the name report.pdf as well, so the copy becomes report_1.pdf, in the
    // spelling of the picked file. Picking the same file again is not treated as a duplicate: it
    // finds both names taken and becomes report_2.pdf.
    writeImportFile(workspace + "/docs/Report.PDF");
    writeImportFile(picks.filePath("report.pdf"), "new");
    EXPECT_EQ(import({picks.filePath("report.pdf")}),
              (ImportReply{true, "Imported 1 document.", 1, {{"report.pdf", ImportOutcome::imported, "docs/report_1.pdf", std::nullopt}}}));
    EXPECT_EQ(import({picks.filePath("report.pdf")}).results.first().relativePath, "docs/report_2.pdf");
    EXPECT_EQ(docs(), (QStringList{"Report.PDF", "report_1.pdf", "report_2.pdf"}));

    // A hidden entry of docs holds no name: the copy goes for it and fails, leaving it as it was.
    writeImportFile(workspace + "/docs/.notes.md", "old");
    writeImportFile(picks.filePath(".notes.md"), "new");
    EXPECT_EQ(import({picks.filePath(".notes.md")}),
              (ImportReply{false, "No supported documents were imported.", 0,
                           {{".notes.md", ImportOutcome::copyFailed, std::nullopt,
                             "An item already exists at " + workspace + "/docs/.notes.md"}}}));
    EXPECT_EQ(docs(), (QStringList{".notes.md", "Report.PDF", "report_1.pdf", "report_2.pdf"}));
}

TEST_F(DocumentImport, FolderDocumentsLandFlatWithoutLinksOrHiddenFiles)
{
    const QString folder = picks.filePath("Research");
    writeImportFile(folder + "/a.md");
    // The document from the subfolder lands directly in docs, and its upper-case extension counts
    // as supported.
    writeImportFile(folder + "/sub/b.PDF");
    writeImportFile(folder + "/.hidden.txt");
    writeImportFile(folder + "/c.mov");
    ScratchDir outside;
    // This file could be reached by both links below. It has a supported extension, so only the
    // refusal to follow links keeps it out of docs.
    writeImportFile(outside.filePath("secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), folder + "/linked.txt"));
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/linked-folder"));

    // The hidden file, the .mov and the links inside the folder get no result of their own; only
    // the two copied documents are listed and counted.
    const ImportReply reply = import({folder});
    EXPECT_EQ(reply, (ImportReply{true, "Imported 2 documents.", 2,
                            {{"a.md", ImportOutcome::imported, "docs/a.md", std::nullopt},
                             {"b.PDF", ImportOutcome::imported, "docs/b.PDF", std::nullopt}}}));
    EXPECT_EQ(docs(), (QStringList{"a.md", "b.PDF"}));
}

TEST_F(DocumentImport, RefusalsAreReportedPerItem)
{
    writeImportFile(picks.filePath("notes.txt"));
    writeImportFile(picks.filePath("clip.mov"));
    writeImportFile(picks.filePath("README"));
    QDir().mkpath(picks.filePath("Empty"));
    const QString movMessage = "Unsupported document extension .mov. Supported extensions: " + supported + ".";

    // One imported item is enough for success. The status then names both numbers, here 1 of 2,
    // instead of the plain form used when nothing was refused.
    const ImportReply mixed = import({picks.filePath("notes.txt"), picks.filePath("clip.mov")});
    EXPECT_TRUE(mixed.success);
    EXPECT_EQ(mixed.statusText, "Imported 1 of 2 selected documents.");
    EXPECT_EQ(mixed.results.at(1), (ItemResult{"clip.mov", ImportOutcome::unsupportedExtension, std::nullopt, movMessage}));

    // Results keep the order of the picks, so index 1 is README, which has no extension, and index
    // 2 is the empty folder.
    const ImportReply none = import({picks.filePath("clip.mov"), picks.filePath("README"), picks.filePath("Empty")});
    EXPECT_EQ(none.success, false);
    EXPECT_EQ(none.statusText, "No supported documents were imported.");
    EXPECT_EQ(none.results.at(1).message, "Unsupported document extension (none). Supported extensions: " + supported + ".");
    // A folder without documents shares its outcome with an unsupported file; only the message
    // tells them apart.
    EXPECT_EQ(none.results.at(2), (ItemResult{"Empty", ImportOutcome::unsupportedExtension, std::nullopt,
                                              "No supported documents were found in this folder. Supported extensions: "
                                                  + supported + "."}));
}

TEST_F(DocumentImport, BookmarksMustDesignateTheirPaths)
{
    writeImportFile(picks.filePath("a.txt"));
    writeImportFile(picks.filePath("b.txt"));
    const QByteArray bookmarkA = SecurityScopedBookmark::create(picks.filePath("a.txt"));
    const QByteArray bookmarkB = SecurityScopedBookmark::create(picks.filePath("b.txt"));
    ASSERT_TRUE(QFile::link(picks.filePath("a.txt"), picks.filePath("alias.txt")));

    // Having no bookmarks is a success even beside a leftover path, so that is settled before the
    // counts are compared. A path of only white space counts as missing. The reported name comes
    // from the bookmark: b.txt when the path says a.txt, and a.txt when the path is alias.txt,
    // which is accepted because the link leads to the bookmarked file.
    const struct {
        const char *name;
        QList<QByteArray> bookmarks;
        QStringList paths;
        ImportReply expected;
    } cases[] = {
        {"counts differ", {bookmarkA, bookmarkA, bookmarkB}, {"x", "y"},
         {false, "Import request had 3 bookmarks but 2 paths.", 0, {}}},
        {"nothing picked", {}, {"ignored"}, {true, "No documents were selected.", 0, {}}},
        {"another file", {bookmarkB}, {picks.filePath("a.txt")},
         {false, "No supported documents were imported.", 0,
          {{"b.txt", ImportOutcome::bookmarkInvalid, std::nullopt, "Selected source path did not match the security-scoped bookmark."}}}},
        {"no path", {bookmarkA}, {" \n"},
         {false, "No supported documents were imported.", 0,
          {{"a.txt", ImportOutcome::bookmarkInvalid, std::nullopt, "Import request was missing the selected source path."}}}},
        {"the same file through a link", {bookmarkA}, {picks.filePath("alias.txt")},
         {true, "Imported 1 document.", 1, {{"a.txt", ImportOutcome::imported, "docs/a.txt", std::nullopt}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Broker::importDocuments({workspace, c.bookmarks, c.paths}), c.expected);
    }
    const ImportReply garbage = Broker::importDocuments({workspace, {"not a bookmark"}, {picks.filePath("a.txt")}});
    EXPECT_EQ(garbage.results.first().outcome, ImportOutcome::bookmarkInvalid);
    // A bookmark that cannot be resolved gives no name, so the result falls back to the name in
    // the path.
    EXPECT_EQ(garbage.results.first().sourceDisplayName, "a.txt");
}

TEST_F(DocumentImport, StaleBookmarksStillImportAndVanishedItemsAreReported)
{
    writeImportFile(picks.filePath("brief.md"), "v1");
    const QByteArray bookmark = SecurityScopedBookmark::create(picks.filePath("brief.md"));
    // Replaced since the pick: a new file at the same path. The old one is kept, under another
    // name, so that the new file cannot be given its inode again.
    ASSERT_TRUE(QFile::rename(picks.filePath("brief.md"), picks.filePath("brief-v1.md")));
    writeImportFile(picks.filePath("brief.md"), "v2");
    // A stale bookmark still resolves, and the import below accepts it because the path it leads
    // to is the one picked.
    EXPECT_TRUE(SecurityScopedBookmark::resolve(bookmark).isStale);
    EXPECT_EQ(Broker::importDocuments({workspace, {bookmark}, {picks.filePath("brief.md")}}).importedCount, 1);

    QFile::remove(picks.filePath("brief.md"));
    // The file first bookmarked still exists as brief-v1.md, but the import does not go looking
    // for it under its new name.
    const ImportReply gone = Broker::importDocuments({workspace, {bookmark}, {picks.filePath("brief.md")}});
    EXPECT_EQ(gone.results.first().outcome, ImportOutcome::bookmarkInvalid);

    const ImportReply badWorkspace = Broker::importDocuments({" ", {bookmark}, {picks.filePath("brief.md")}});
    // The workspace is checked before any item, so the vanished file gets no result.
    EXPECT_EQ(badWorkspace, (ImportReply{false, "workspacePath is required.", 0, {}}));
}

// A document of any size is copied whole, as a stream; a source that is no regular file is
// refused in words rather than read without end.
TEST_F(DocumentImport, ADocumentOfAnySizeIsCopiedAndNoOtherKindOfFileIsRead)
{
    // A scan of many copy buffers and a ragged end, every byte telling where it stands: the copy
    // is written in full whatever its size, so a gibibyte would cost the disk a gibibyte on every
    // run without showing more than this does.
    const QString scan = picks.filePath("scan.pdf");
    // That is 3145731 bytes, so the last read is a short one for any buffer of a power of two
    // above one byte. The array starts uninitialised because the loop writes every byte.
    QByteArray pages(3 * 1024 * 1024 + 3, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not line up with buffers sized in powers of
    // two. Byte 0 holds 0 but byte 4096 holds 80, so a lost or misplaced block changes the
    // content.
    for (qsizetype i = 0; i < pages.size(); ++i)
        pages[i] = char(i % 251);
    writeImportFile(scan, pages);
    const QString pipe = picks.filePath("pipe.txt");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // the kind of file has to be found out without such an open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString device = picks.filePath("zero.md");
    ASSERT_TRUE(QFile::link("/dev/zero", device));

    const struct {
        const char *name;
        QString picked;
        ItemResult expected;
    } cases[] = {
        {"a document of many copy buffers", scan, {"scan.pdf", ImportOutcome::imported, "docs/scan.pdf", std::nullopt}},
        {"a named pipe", pipe,
         {"pipe.txt", ImportOutcome::copyFailed, std::nullopt,
          "Refusing to read " + QFileInfo(pipe).canonicalFilePath() + ": it is not a regular file"}},
        {"a link to a device", device,
         {"zero.md", ImportOutcome::copyFailed, std::nullopt, "Refusing to read /dev/zero: it is not a regular file"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For the link, the result is named after the pick, zero.md, while the message names the
        // target, /dev/zero.
        EXPECT_EQ(import({c.picked}).results, QList<ItemResult>{c.expected});
    }
    // The refused items leave nothing behind in docs, not even an empty file.
    EXPECT_EQ(docs(), QStringList{"scan.pdf"});
    QFile copy(workspace + "/docs/scan.pdf");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(copy.readAll() == pages);
}
