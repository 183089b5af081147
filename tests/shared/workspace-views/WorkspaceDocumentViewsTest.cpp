/*
 * Checks the document views from disk to pixels: loading text, wording sizes, searching the tree,
 * choosing an empty state, and drawing the tree and the preview. Tests that need a tree write
 * files into the fixture's workspace, scan them with the import service and hand the items to the
 * filter or the tree view. Preview tests pass in a loader that answers at once, then pump events
 * until the load state changes. Drawing is checked on offscreen grabs by counting ink or comparing
 * areas, so the checks hold without a stored reference image.
 */
#include "tests/shared/workspace-views/GrabbedPixels.h"
#include "tests/shared/workspace/WorkspaceDocumentTestSupport.h"
#include "tests/testkit/ScopedLocale.h"

#include "shared/workspace-views/WorkspaceDocumentMatching.h"
#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"
#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "shared/workspace-views/WorkspaceFilesEmptyState.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

namespace State = WorkspaceDocumentTextPreviewState;

// Adds two helpers to the workspace fixture: one to scan what a test has written, one to list the
// result as paths.
class WorkspaceDocumentViewsTest : public WorkspaceFixture {
protected:
    // The result is a snapshot of the disk at the time of the call, so files must be written
    // first, and a test that writes more has to scan again.
    QList<WorkspaceDocumentItem> scanned() const
    {
        return WorkspaceDocumentImportService::documentRoots(workspace(), WorkspaceDocumentImportService::documentRootNames());
    }
    // Walks depth first with a folder ahead of its contents, so a list also pins the order:
    // `docs`, `docs/deck`, `docs/deck/Pitch.pptx`.
    static QStringList paths(const QList<WorkspaceDocumentItem> &items)
    {
        QStringList found;
        for (const WorkspaceDocumentItem &item : items) {
            found.append(item.relativePath);
            found.append(paths(item.children));
        }
        return found;
    }
};

TEST_F(WorkspaceDocumentViewsTest, LoadTextReadsUpToTheLimitAndNeverPastIt)
{
    constexpr qint64 limit = 524288;
    // The byte C3 opens a two-byte UTF-8 sequence, and the text ends before the second byte comes,
    // so it cannot be decoded.
    QByteArray invalid("caf\xc3", 4);
    struct Case {
        const char *name;
        QByteArray contents;
        WorkspaceDocumentLoadState expected;
    };
    const QByteArray atLimit(limit, 'a');
    // The limit is inclusive: 524288 bytes load, and 524289 give `TooLarge` with the real size. An
    // empty file is a normal load of empty text, not a failure.
    const Case cases[] = {
        {"at the limit", atLimit, State::Loaded{QString::fromLatin1(atLimit)}},
        {"one byte over", QByteArray(limit + 1, 'a'), State::TooLarge{limit + 1}},
        {"empty", QByteArray(), State::Loaded{QString()}},
        {"utf8", QByteArray("Plan \xe2\x80\x94 draft\n"), State::Loaded{QStringLiteral("Plan — draft\n")}},
        {"invalid utf8", invalid, State::Failed{WorkspaceDocumentTextPreview::invalidUTF8Text}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("ws/docs/%1.txt").arg(QString::fromLatin1(c.name)), c.contents);
        // The size handed over is the file's true one here; the cases below pass a size that no
        // longer fits the disk.
        EXPECT_EQ(WorkspaceDocumentTextPreview::loadText(path, c.contents.size(), limit), c.expected);
    }

    // A file deleted after the scan fails with its reason, whatever size the scan found.
    const QString gone = inWorkspace(QStringLiteral("docs/gone.txt"));
    // One size is under the limit and one over it. The second matters most: a size of 524293 on
    // its own would suggest `TooLarge`, but a missing file must be reported as failed.
    for (const qint64 scannedSize : {qint64(10), limit + 5}) {
        SCOPED_TRACE(scannedSize);
        const auto missing = WorkspaceDocumentTextPreview::loadText(gone, scannedSize, limit);
        ASSERT_TRUE(std::holds_alternative<State::Failed>(missing));
        EXPECT_TRUE(std::get<State::Failed>(missing).text.contains(QStringLiteral("gone.txt")));
    }

    // A named pipe is never opened for reading: it would stall the reader.
    const QString pipe = inWorkspace(QStringLiteral("docs/pipe.txt"));
    // Nothing opens the other end of the pipe, so a blocking open would hang the test instead of
    // failing it. The size of 0 is within the limit, so the refusal has to come from the kind of
    // file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(std::holds_alternative<State::Failed>(WorkspaceDocumentTextPreview::loadText(pipe, 0, limit)));
}

TEST_F(WorkspaceDocumentViewsTest, ByteCountsReadAsTheFileCountStyle)
{
    struct Case {
        const char *name;
        const char *locale;
        qint64 bytes;
        const char *text;
    };
    // Units step by 1000, not 1024: 524288 / 1000 is 524.288, shown as `524 KB`, and one byte more
    // reads the same. 1500000 gives 1.5 MB and 3250000000 gives 3.25 GB, while a whole number
    // drops its decimals. The German rows change the decimal sign and leave the units alone.
    const Case cases[] = {
        {"zero", "en_US", 0, "Zero KB"},
        {"one byte", "en_US", 1, "1 byte"},
        {"bytes", "en_US", 999, "999 bytes"},
        {"one kilobyte", "en_US", 1000, "1 KB"},
        {"the limit", "en_US", 524288, "524 KB"},
        {"one over the limit", "en_US", 524289, "524 KB"},
        {"a decimal megabyte", "en_US", 1500000, "1.5 MB"},
        {"whole megabytes", "en_US", 2000000, "2 MB"},
        {"gigabytes", "en_US", 3250000000, "3.25 GB"},
        {"German decimal comma", "de_DE", 1500000, "1,5 MB"},
        {"German gigabytes", "de_DE", 3250000000, "3,25 GB"},
        {"German kilobytes", "de_DE", 524288, "524 KB"},
        {"Japanese", "ja_JP", 1500000, "1.5 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The locale is an argument, so these rows don't depend on the one the tests run under.
        EXPECT_EQ(WorkspaceDocumentTextPreview::byteCountText(c.bytes, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.text));
    }

    // What the capped preview shows follows the user's locale.
    const ScopedLocale german("de_DE.UTF-8");
    WorkspaceDocumentItem item;
    item.displayName = QStringLiteral("big.txt");
    // The loader ignores its argument and reports a size of its own, so no file of 1.5 MB is
    // needed.
    WorkspaceDocumentTextPreview large(item, 524288, [](qint64) -> QCoro::Task<WorkspaceDocumentLoadState> {
        co_return State::TooLarge{1500000};
    }, [] {});
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::TooLarge>(large.loadState()); }));
    EXPECT_EQ(large.shownText(), QStringLiteral("1,5 MB document; preview limit is 524 KB."));
}

TEST_F(WorkspaceDocumentViewsTest, TheSearchMatchesNamesPathsRootsAndKindsLoosely)
{
    // The names mix letter case, kinds and depth, and both roots hold a `deck` folder, so a match
    // in one root can't hide a miss in the other.
    write(QStringLiteral("ws/docs/MyDoc.txt"));
    write(QStringLiteral("ws/docs/readme.md"));
    write(QStringLiteral("ws/docs/deck/Pitch.pptx"));
    write(QStringLiteral("ws/docs/brief.DOCX"));
    write(QStringLiteral("ws/scripts/cut.txt"));
    write(QStringLiteral("ws/scripts/deck/notes.csv"));
    const QList<WorkspaceDocumentItem> roots = scanned();
    struct Case {
        const char *name;
        QString query;
        QStringList files;
    };
    // The expected lists also pin the order: within a folder, subfolders come before files, and
    // names sort without regard to case, so `brief.DOCX` precedes `MyDoc.txt`. A blank query keeps
    // the whole tree, whereas one of punctuation alone matches nothing.
    const Case cases[] = {
        {"blank keeps all", QStringLiteral(" \n "), {"docs/deck/Pitch.pptx", "docs/brief.DOCX", "docs/MyDoc.txt", "docs/readme.md",
                                                     "scripts/deck/notes.csv", "scripts/cut.txt"}},
        {"space between words", QStringLiteral("my doc"), {"docs/MyDoc.txt"}},
        {"name and kind", QStringLiteral("readme md"), {"docs/readme.md"}},
        {"kind in capitals", QStringLiteral("DOCX"), {"docs/brief.DOCX"}},
        {"root name", QStringLiteral("scripts"), {"scripts/deck/notes.csv", "scripts/cut.txt"}},
        {"folder name through the paths", QStringLiteral("deck"), {"docs/deck/Pitch.pptx", "scripts/deck/notes.csv"}},
        {"punctuation only", QStringLiteral("?!"), {}},
    };
    // Filters first and flattens after, so the cases compare files in tree order and leave the
    // folders that hold them aside.
    const auto found = [](const QList<WorkspaceDocumentItem> &tree, const QString &query) {
        QStringList files;
        for (const WorkspaceDocumentItem &file : flattenedDocumentFiles(filteredDocumentRoots(tree, query)))
            files.append(file.relativePath);
        return files;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(roots, c.query), c.files);
    }
    // A folder is kept only with what matched beneath it.
    const auto deck = filteredDocumentRoots(roots, QStringLiteral("pitch"));
    // `scripts` disappears as a whole, and so do the other files in `docs`; the two folders stay
    // because they lead to the match.
    EXPECT_EQ(paths(deck), (QStringList{"docs", "docs/deck", "docs/deck/Pitch.pptx"}));

    // A name written with a decomposed accent (as some file systems and tools write it) is found
    // by the accent as typed, also by the loose match; letter case is folded fully.
    write(QString::fromUtf8("ws/docs/Cafe\u0301 plan.txt"));
    // Full folding turns ß into `ss`, which is what lets `STRASSE` match. Lowercasing alone would
    // leave the ß as it is.
    write(QString::fromUtf8("ws/docs/Stra\u00DFe.txt"));
    // `roots` was taken before these two files existed, hence a second scan.
    const QList<WorkspaceDocumentItem> accented = scanned();
    // The loose query has a hyphen where the name has a space. Accents are matched, not stripped,
    // so `cafe plan` finds nothing.
    const Case unicodeCases[] = {
        {"decomposed accent, query as typed", QString::fromUtf8("CAF\u00C9 PLAN"), {QString::fromUtf8("docs/Cafe\u0301 plan.txt")}},
        {"decomposed accent, loose query", QString::fromUtf8("caf\u00E9-plan"), {QString::fromUtf8("docs/Cafe\u0301 plan.txt")}},
        {"a letter's base is not the letter", QStringLiteral("cafe plan"), {}},
        {"full case folding", QStringLiteral("STRASSE"), {QString::fromUtf8("docs/Stra\u00DFe.txt")}},
    };
    for (const Case &c : unicodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(accented, c.query), c.files);
    }
}

TEST_F(WorkspaceDocumentViewsTest, TheEmptyStatePicksTheFirstRuleThatHoldsAndShowsItsTitle)
{
    using Kind = WorkspaceFilesEmptyState::Kind;
    struct Case {
        const char *name;
        WorkspaceFilesListing listing;
        std::optional<Kind> kind;
    };
    const QString ws = QStringLiteral("/ws");
    // The rows overlap on purpose to pin the order. The first has an error but also no workspace
    // and a set loading flag; the second still has that flag; the fourth has a query without
    // matches as well as no supported files. Trying the rules in another order would give these
    // rows a different kind.
    const Case cases[] = {
        {"error first", {QStringLiteral("disk"), std::nullopt, true, 0, {}, 0}, Kind::loadError},
        {"no workspace", {std::nullopt, std::nullopt, true, 3, {}, 3}, Kind::noProject},
        {"loading", {std::nullopt, ws, true, 0, {}, 0}, Kind::loading},
        {"nothing supported beats no matches", {std::nullopt, ws, false, 0, QStringLiteral("x"), 0}, Kind::noSupportedFiles},
        {"no matches", {std::nullopt, ws, false, 2, QStringLiteral("x"), 0}, Kind::noMatches},
        {"the tree", {std::nullopt, ws, false, 2, {}, 2}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = workspaceFilesEmptyState(c.listing);
        // An absent state becomes an empty optional, so the last row can expect that no empty
        // state applies and the tree is shown.
        EXPECT_EQ(state ? std::optional(state->kind) : std::nullopt, c.kind);
    }

    // The host supplies these titles: the second string is the one shown when there are no
    // supported files.
    const WorkspaceFilesEmptyStateCopy copy{QStringLiteral("Open a project"), QStringLiteral("Nothing here")};
    WorkspaceFilesEmptyStateView none({Kind::noSupportedFiles, {}}, copy);
    none.resize(320, 240);
    EXPECT_EQ(none.title(), QStringLiteral("Nothing here"));
    const QLabel *supported = none.findChild<QLabel *>(QStringLiteral("emptyStateSupported"));
    ASSERT_TRUE(supported);
    EXPECT_EQ(supported->text(), QStringLiteral("Supported: txt, md, pdf, docx, pptx, csv"));
    const QImage drawn = grabbedImage(&none);
    // Ink is counted against the label's top-left pixel, which is taken as the ground. The
    // threshold is low so that it doesn't depend on the exact font.
    EXPECT_GT(inkPixels(drawn, areaIn(&none, supported)), 30) << "the supported line is drawn";
    // The host's function words the failure, so the raw text must not turn up in the title.
    WorkspaceFilesEmptyStateView failed({Kind::loadError, QStringLiteral("raw scan failure")}, copy,
                                        [](const QString &) { return QStringLiteral("Workspace error: We couldn't load that."); });
    EXPECT_EQ(failed.title(), QStringLiteral("Workspace error: We couldn't load that."));
}

// A folder's and a file's name and a file's location keep to one line: a long one ends in "…"
// inside the row, and the folder's count stays in view at the row's end.
TEST_F(WorkspaceDocumentViewsTest, LongNamesInTheTreeEndInAnEllipsisOnOneLine)
{
    // These 54 characters have no room in the 280 pixels set below, so both the folder's and the
    // file's name must be shortened.
    const QString longWord = QStringLiteral("quarterly-planning-notes-for-the-whole-production-team");
    write(QStringLiteral("ws/docs/") + longWord + QStringLiteral("/") + longWord + QStringLiteral(".md"));
    const QList<WorkspaceDocumentItem> roots = scanned();
    auto *tree = new WorkspaceDocumentTreeView(roots, documentDirectoryIDs(roots), {}, 0, {}, {}, {});
    // The test holds on to the returned widget and uses `tree` as a plain pointer while that
    // widget lives.
    std::unique_ptr<QWidget> scroll(WorkspaceDocumentTreeView::inScrollArea(tree));
    scroll->resize(280, 300);
    scroll->show();
    // Labels are cut to the width they are given, so their texts can be read once the window has
    // been laid out and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.get()));
    const QImage drawn = grabbedImage(scroll.get());
    QWidget *folder = tree->row(QStringLiteral("docs/") + longWord);
    QWidget *file = tree->row(QStringLiteral("docs/") + longWord + QStringLiteral("/") + longWord + QStringLiteral(".md"));
    ASSERT_TRUE(folder && file);
    const struct {
        const char *name;
        QWidget *row;
        const char *label;
    } cases[] = {
        {"folder name", folder, nullptr},
        {"file name", file, "documentName"},
        {"file location", file, "documentLocation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel *label = nullptr;
        // The folder's name is found by its first letter, which survives because the text is cut
        // at its end. The file's labels are found by object name, since the location starts with
        // `docs/`.
        for (QLabel *candidate : c.row->findChildren<QLabel *>())
            if (c.label ? candidate->objectName() == QLatin1String(c.label) : candidate->text().startsWith(u'q'))
                label = candidate;
        ASSERT_TRUE(label);
        // `text()` returns the shortened string, so the ellipsis is part of the label's text and
        // not just painted.
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // Two pixels of slack allow for rounding; a second line would add a whole line spacing.
        EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() + 2) << "one line";
        EXPECT_LE(areaIn(scroll.get(), label).right(), scroll->width()) << "inside the row";
        EXPECT_GT(inkPixels(drawn, areaIn(scroll.get(), label)), 20);
    }
    QLabel *count = folder->findChild<QLabel *>(QStringLiteral("folderFileCount"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("1"));
    EXPECT_LE(areaIn(scroll.get(), count).right(), scroll->width()) << "the count stays in view";
    // A single digit draws few pixels, hence the lower bound than for the names.
    EXPECT_GT(inkPixels(drawn, areaIn(scroll.get(), count)), 3);
    // The spacers of at least 8 (folder) and 6 (file) keep the row's spacing on both sides: 6 + 8
    // + 6 before the count, which ends the row; 8 + 6 after a file's texts.
    QLabel *folderName = nullptr;
    for (QLabel *candidate : folder->findChildren<QLabel *>())
        if (candidate->text().startsWith(u'q'))
            folderName = candidate;
    ASSERT_TRUE(folderName);
    // 6 + 8 + 6 makes the 20. `right()` is the last pixel inside a rectangle, so adding 1 gives
    // the first one past the name.
    EXPECT_GE(count->geometry().left() - (folderName->geometry().right() + 1), 20);
    EXPECT_EQ(count->geometry().right() + 1, folder->width());
    QLabel *fileName = file->findChild<QLabel *>(QStringLiteral("documentName"));
    // The name's right edge is mapped into the row's coordinates, because `geometry()` would be
    // relative to the label's direct parent. 8 + 6 makes the 14.
    EXPECT_GE(file->width() - (fileName->mapTo(file, QPoint(fileName->width(), 0)).x()), 14);
}

TEST_F(WorkspaceDocumentViewsTest, TheTreeDrawsRowsTogglesFoldersAndLeavesTheOpenedFilePlain)
{
    write(QStringLiteral("ws/docs/briefs/plan.md"));
    write(QStringLiteral("ws/docs/briefs/budget.csv"));
    write(QStringLiteral("ws/docs/top.txt"));
    makeFolder(QStringLiteral("ws/scripts"));
    const QList<WorkspaceDocumentItem> roots = scanned();
    QSet<QString> reported;
    QStringList opened;
    const auto record = [&](const WorkspaceDocumentItem &item) { opened.append(item.relativePath); };
    // Every folder starts expanded. The first callback gets the complete set of expanded ids after
    // a click, not the one that changed; `record` gets the files that are opened.
    WorkspaceDocumentTreeView tree(roots, documentDirectoryIDs(roots), [&](QSet<QString> ids) { reported = std::move(ids); }, 0,
                                   record, {}, {});
    tree.resize(360, 240);

    QWidget *top = tree.row(QStringLiteral("docs/top.txt"));
    QWidget *plan = tree.row(QStringLiteral("docs/briefs/plan.md"));
    ASSERT_TRUE(top && plan);
    const auto labelIn = [](QWidget *row, const char *name) { return row->findChild<QLabel *>(QString::fromLatin1(name)); };
    EXPECT_EQ(labelIn(plan, "documentIcon")->text(), symbolGlyph(QStringLiteral("text.alignleft")));
    EXPECT_EQ(labelIn(plan, "documentName")->text(), QStringLiteral("plan.md"));
    EXPECT_EQ(labelIn(plan, "documentLocation")->text(), QStringLiteral("docs/briefs"));
    EXPECT_EQ(labelIn(top, "documentLocation")->text(), QStringLiteral("docs")) << "a file at the top shows its root";
    EXPECT_EQ(labelIn(tree.row(QStringLiteral("docs/briefs")), "folderFileCount")->text(), QStringLiteral("2"));
    // Rows are plain buttons: the pointer keeps its arrow over them, and a row under it looks as
    // it did.
    EXPECT_EQ(plan->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(tree.row(QStringLiteral("docs/briefs"))->cursor().shape(), Qt::ArrowCursor);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    const QImage before = grabbedImage(&tree).copy(areaIn(&tree, plan));
    QTest::mouseMove(&tree, plan->mapTo(&tree, plan->rect().center()));
    QCoreApplication::processEvents();
    // Proves that the pointer has really reached the row; otherwise the comparison below would
    // pass without testing hover at all.
    ASSERT_TRUE(plan->underMouse());
    EXPECT_EQ(grabbedImage(&tree).copy(areaIn(&tree, plan)), before) << "no hover plate";
    // Parks the pointer in the bottom right corner, off the row, before the reference picture is
    // taken.
    QTest::mouseMove(&tree, QPoint(tree.width() - 2, tree.height() - 2));

    const QImage drawn = grabbedImage(&tree);
    // A row has no ground of its own: beside its texts it shows the tree's.
    const QRect other = areaIn(&tree, plan);
    // The corner pixel stands for the tree's ground, and the row is probed two pixels in from its
    // right edge, clear of its texts.
    const QColor ground = drawn.pixelColor(tree.width() - 2, tree.height() - 2);
    EXPECT_EQ(drawn.pixelColor(other.right() - 2, other.center().y()), ground);
    EXPECT_GT(inkPixels(drawn, areaIn(&tree, labelIn(plan, "documentName"))), 20) << "the name is drawn";
    EXPECT_GT(inkPixels(drawn, areaIn(&tree, labelIn(plan, "documentIcon"))), 10) << "the icon is drawn";

    // A click on a file opens it and leaves its row as it was; on a folder it collapses, then
    // opens it again.
    QTest::mouseClick(plan, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("docs/briefs/plan.md")});
    // The pointer moves off the clicked row first, so any difference in the picture would come
    // from a selected look.
    QTest::mouseMove(&tree, QPoint(tree.width() - 2, tree.height() - 2));
    EXPECT_EQ(grabbedImage(&tree).copy(other), drawn.copy(other)) << "no selected look";
    QTest::mouseClick(tree.row(QStringLiteral("docs/briefs")), Qt::LeftButton);
    // Folder ids end in a slash, while rows are looked up by path without one. Collapsing `briefs`
    // leaves `docs/` alone, so the empty `scripts` folder had no id in the set.
    EXPECT_EQ(reported, (QSet<QString>{QStringLiteral("docs/")}));
    EXPECT_EQ(tree.row(QStringLiteral("docs/briefs/plan.md")), nullptr);
    // The row is looked up again because a click can rebuild the rows, as the missing `plan.md`
    // row shows; pointers taken earlier should not be reused.
    QTest::mouseClick(tree.row(QStringLiteral("docs/briefs")), Qt::LeftButton);
    EXPECT_EQ(reported, documentDirectoryIDs(roots));
    EXPECT_NE(tree.row(QStringLiteral("docs/briefs/plan.md")), nullptr);

    // An empty folder counts 0 and, opened, shows nothing beneath; an id matching no item is kept
    // and changes nothing.
    WorkspaceDocumentItem empty;
    empty.id = QStringLiteral("scripts/");
    empty.displayName = QStringLiteral("scripts");
    empty.relativePath = QStringLiteral("scripts");
    empty.rootName = QStringLiteral("scripts");
    empty.isDirectory = true;
    const QSet<QString> stray{QStringLiteral("gone/")};
    // The click adds `scripts/` to the set that was passed in, so the unknown `gone/` is reported
    // back too. Rebuilding the set from the items would lose it.
    WorkspaceDocumentTreeView lone({empty}, stray, [&](QSet<QString> ids) { reported = std::move(ids); }, 0, {}, {}, {});
    QWidget *folder = lone.row(QStringLiteral("scripts"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(labelIn(folder, "folderFileCount")->text(), QStringLiteral("0"));
    // Counting labels stands in for counting rows: a placeholder line under the opened folder
    // would raise the number.
    const int rowsClosed = int(lone.findChildren<QLabel *>().size());
    QTest::mouseClick(folder, Qt::LeftButton);
    EXPECT_EQ(reported, (QSet<QString>{QStringLiteral("gone/"), QStringLiteral("scripts/")}));
    EXPECT_EQ(int(lone.findChildren<QLabel *>().size()), rowsClosed) << "nothing beneath an empty folder";
}

TEST_F(WorkspaceDocumentViewsTest, ThePreviewDrawsTextMarkdownAndItsFailures)
{
    WorkspaceDocumentItem item;
    item.displayName = QStringLiteral("plan.txt");
    item.relativePath = QStringLiteral("docs/plan.txt");
    item.fileKind = WorkspaceDocumentFileKind::text;
    const auto answering = [](WorkspaceDocumentLoadState state) {
        // The coroutine reads `state` from the lambda object, not from its own frame. That works
        // because a QCoro task starts at once and nothing suspends before the `co_return`, so the
        // value is read during the call. A loader that waits should take its data as parameters,
        // as these are copied into the frame.
        return [state](qint64) -> QCoro::Task<WorkspaceDocumentLoadState> { co_return state; };
    };
    WorkspaceDocumentTextPreview text(item, 524288, answering(State::Loaded{QStringLiteral("Scene one\nScene two")}), [] {});
    text.resize(600, 440);
    // The text label is looked up after the load has finished, since a loading preview has no text
    // to show.
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Loaded>(text.loadState()); }));
    QLabel *body = text.findChild<QLabel *>(QStringLiteral("previewText"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text(), QStringLiteral("Scene one\nScene two"));
    EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
    QImage drawn = grabbedImage(&text);
    EXPECT_GT(inkPixels(drawn, areaIn(&text, body)), 60) << "the text is drawn";
    EXPECT_TRUE(text.findChild<QLabel *>(QStringLiteral("previewPath"))->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Markdown goes through the host's view; without one it is plain text.
    WorkspaceDocumentItem markdown = item;
    markdown.fileKind = WorkspaceDocumentFileKind::markdown;
    int made = 0;
    WorkspaceDocumentPreviewPresentation presentation;
    // The view is made without a parent; finding it under `rendered` below shows that the preview
    // has taken it in.
    presentation.markdownView = [&made](const QString &source) {
        ++made;
        auto *view = new QLabel(source);
        view->setObjectName(QStringLiteral("hostMarkdown"));
        return view;
    };
    WorkspaceDocumentTextPreview rendered(markdown, 100, answering(State::Loaded{QStringLiteral("# Title")}), [] {}, presentation);
    // Waiting on the counter checks that the host's function was called, which a loaded state
    // alone would not tell.
    ASSERT_TRUE(processEventsUntil([&] { return made == 1; }));
    EXPECT_TRUE(rendered.findChild<QLabel *>(QStringLiteral("hostMarkdown")));

    // Too large and failed both offer the way out; the host words the failure.
    int opens = 0;
    WorkspaceDocumentTextPreview large(item, 524288, answering(State::TooLarge{2000000}), [&opens] { ++opens; });
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::TooLarge>(large.loadState()); }));
    EXPECT_EQ(large.shownText(), QStringLiteral("2 MB document; preview limit is 524 KB."));
    // The host's wording is put around the raw message, so `raw` must come out as `shown: raw`.
    presentation.failureText = [](const QString &raw) { return QStringLiteral("shown: ") + raw; };
    WorkspaceDocumentTextPreview failed(item, 100, answering(State::Failed{QStringLiteral("raw")}), [&opens] { ++opens; }, presentation);
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Failed>(failed.loadState()); }));
    EXPECT_EQ(failed.shownText(), QStringLiteral("shown: raw"));
    // Both previews raise the same counter, so a total of 2 means that each button called its
    // preview's way out.
    for (QAbstractButton *button : {large.findChild<QAbstractButton *>(), failed.findChild<QAbstractButton *>()}) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(opens, 2);
}

// The views' texts are in the platform's text styles and label colours: the preview's name a
// semibold 13 headline over a 10 caption path, its failure an 11 subheadline; the empty state's
// title a subheadline and its supported line a caption; a row's location and a folder's count the
// 10 caption 2; the folder symbol in the system accent.
TEST_F(WorkspaceDocumentViewsTest, TextsUseThePlatformsTextStylesAndLabelColours)
{
    write(QStringLiteral("ws/docs/briefs/plan.md"));
    const QList<WorkspaceDocumentItem> roots = scanned();
    WorkspaceDocumentTreeView tree(roots, documentDirectoryIDs(roots), [](QSet<QString>) {}, 0, {}, {}, {});
    WorkspaceDocumentItem item;
    item.displayName = QStringLiteral("plan.txt");
    item.relativePath = QStringLiteral("docs/plan.txt");
    item.fileKind = WorkspaceDocumentFileKind::text;
    // No presentation is passed, so the failure appears in its raw wording and can be found by
    // that text.
    WorkspaceDocumentTextPreview failed(
        item, 100, [](qint64) -> QCoro::Task<WorkspaceDocumentLoadState> { co_return State::Failed{QStringLiteral("raw")}; },
        [] {});
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Failed>(failed.loadState()); }));
    const WorkspaceFilesEmptyStateCopy copy{QStringLiteral("Open a project"), QStringLiteral("Nothing here")};
    WorkspaceFilesEmptyStateView empty({WorkspaceFilesEmptyState::Kind::noSupportedFiles, {}}, copy);
    // Takes the first label whose whole text matches, or null. `1` is the count of both `docs` and
    // `briefs`, so the first of the two is the one checked.
    const auto labelWith = [](QWidget *view, const QString &text) -> QLabel * {
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->text() == text)
                return label;
        }
        return nullptr;
    };
    // Sizes are in pixels, and colours are taken from `SystemColors` when the table is built, so
    // the rows hold whatever the current scheme's values are.
    const struct {
        QWidget *view;
        QString text;
        int pixelSize;
        QFont::Weight weight;
        QColor colour;
    } cases[] = {
        {&failed, QStringLiteral("plan.txt"), 13, QFont::DemiBold, SystemColors::primaryText()},
        {&failed, QStringLiteral("docs/plan.txt"), 10, QFont::Normal, SystemColors::secondaryText()},
        {&failed, QStringLiteral("raw"), 11, QFont::Normal, SystemColors::secondaryText()},
        {&empty, QStringLiteral("Nothing here"), 11, QFont::Normal, SystemColors::secondaryText()},
        {&empty, QStringLiteral("Supported: txt, md, pdf, docx, pptx, csv"), 10, QFont::Normal, SystemColors::secondaryText()},
        {&tree, QStringLiteral("docs/briefs"), 10, QFont::Normal, SystemColors::secondaryText()},
        {&tree, QStringLiteral("1"), 10, QFont::Normal, SystemColors::secondaryText()},
        {&tree, symbolGlyph(QStringLiteral("folder.fill")), 13, QFont::Normal, SystemColors::accent()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QLabel *label = labelWith(c.view, c.text);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label->font().weight(), c.weight);
        // `WindowText` is the palette role a `QLabel` draws its text with, so this is the colour
        // seen on screen.
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
    }
}

} // namespace
