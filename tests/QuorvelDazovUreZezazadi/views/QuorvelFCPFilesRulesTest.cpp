/*
 * Checks the file pane's rules as plain functions over values, with no widget and no agent:
 * filtering and counting the document tree, choosing the empty state, stepping the pane's state on
 * a reload, wording import results and collecting dropped files. The helpers build one small fixed
 * tree that the search and reload tests share. The reload test carries a single state from call to
 * call, so its checks depend on their order.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesRules.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using Outcome = QuorvelFCPImportDocumentsReply::ItemResult::Outcome;

// Names come from the path: "docs/briefs/plan.pdf" gets the display name "plan.pdf" and the root
// name "docs". folder() passes std::nullopt as the kind, since a folder has none.
WorkspaceDocumentItem file(const QString &relativePath, std::optional<WorkspaceDocumentFileKind> kind = WorkspaceDocumentFileKind::text)
{
    WorkspaceDocumentItem item;
    item.id = relativePath;
    item.relativePath = relativePath;
    item.displayName = relativePath.section(QLatin1Char('/'), -1);
    item.rootName = relativePath.section(QLatin1Char('/'), 0, 0);
    item.fileKind = kind;
    return item;
}

WorkspaceDocumentItem folder(const QString &relativePath, QList<WorkspaceDocumentItem> children)
{
    WorkspaceDocumentItem item = file(relativePath, std::nullopt);
    // A folder's id is its path plus a slash, while a file's id is the bare path. The sets of
    // expanded folders hold these ids, so they read "docs/briefs/" and not "docs/briefs".
    item.id = relativePath + QLatin1Char('/');
    item.isDirectory = true;
    item.children = std::move(children);
    return item;
}

// docs/{briefs/{plan.pdf, notes.txt}, refs/{list.csv}}, scripts/{take.md}, user/{} (no files)
QList<WorkspaceDocumentItem> tree()
{
    return {folder("docs", {folder("docs/briefs", {file("docs/briefs/plan.pdf", WorkspaceDocumentFileKind::pdf),
                                                   file("docs/briefs/notes.txt")}),
                            folder("docs/refs", {file("docs/refs/list.csv", WorkspaceDocumentFileKind::csv)})}),
            folder("scripts", {file("scripts/take.md", WorkspaceDocumentFileKind::markdown)}), folder("user", {})};
}

// Walks depth first and puts a folder before its children, so comparing two lists checks the order
// as well as the content.
QStringList paths(const QList<WorkspaceDocumentItem> &items)
{
    QStringList list;
    for (const WorkspaceDocumentItem &item : items) {
        list.append(item.relativePath);
        list += paths(item.children);
    }
    return list;
}

TEST(QuorvelFCPFilesRulesTest, SearchKeepsThePathToAMatchAndCountsOnlyFiles)
{
    // The query is trimmed and matched without regard to case. Its one hit keeps the two folders
    // above it, while notes.txt, refs, scripts and user drop out.
    const auto shown = filteredDocumentRoots(tree(), QStringLiteral("  PLAN "));
    EXPECT_EQ(paths(shown), (QStringList{"docs", "docs/briefs", "docs/briefs/plan.pdf"}));
    EXPECT_EQ(documentFileCount(shown), 1);
    EXPECT_EQ(paths(filteredDocumentRoots(tree(), QStringLiteral("csv"))), (QStringList{"docs", "docs/refs", "docs/refs/list.csv"}))
        << "the kind matches too";
    EXPECT_EQ(paths(filteredDocumentRoots(tree(), QStringLiteral(" \n "))), paths(tree())) << "a blank query keeps everything";
    // The four are plan.pdf, notes.txt, list.csv and take.md. The empty user folder adds nothing
    // to this count, yet its id is among the directory ids below.
    EXPECT_EQ(documentFileCount(tree()), 4);
    EXPECT_EQ(documentDirectoryIDs(tree()),
              (QSet<QString>{"docs/", "docs/briefs/", "docs/refs/", "scripts/", "user/"}));
}

TEST(QuorvelFCPFilesRulesTest, EmptyStatesInTheirOrder)
{
    using Kind = WorkspaceFilesEmptyState::Kind;
    // Reduces the state to its kind, so that a row can also expect std::nullopt, which means there
    // is a listing to show.
    const auto kind = [](FCPFilesListing listing) {
        const auto state = filesEmptyState(listing);
        return state ? std::optional<Kind>(state->kind) : std::nullopt;
    };
    const std::optional<QString> ws = QStringLiteral("/ws");
    // Several rows meet more than one condition, to pin which wins: a load error beats a missing
    // workspace, a missing workspace beats loading, and loading beats having no files. The error
    // also wins while files are listed, as the next row shows.
    EXPECT_EQ(kind({QStringLiteral("scan failed"), std::nullopt, true, 0, {}, 0}), Kind::loadError);
    EXPECT_EQ(filesEmptyState({QStringLiteral("scan failed"), ws, false, 3, {}, 3})->text, QStringLiteral("scan failed"));
    EXPECT_EQ(kind({std::nullopt, std::nullopt, true, 3, {}, 3}), Kind::noProject);
    EXPECT_EQ(kind({std::nullopt, ws, true, 0, {}, 0}), Kind::loading);
    EXPECT_EQ(kind({std::nullopt, ws, false, 0, {}, 0}), Kind::noSupportedFiles) << "folders without files";
    EXPECT_EQ(kind({std::nullopt, ws, false, 4, QStringLiteral("zzz"), 0}), Kind::noMatches);
    EXPECT_EQ(kind({std::nullopt, ws, false, 4, {}, 4}), std::nullopt);
    EXPECT_EQ(emptyStateTitle({Kind::noProject, {}}), QStringLiteral("Open a Final Cut project to browse files"));
    EXPECT_EQ(emptyStateTitle({Kind::noSupportedFiles, {}}), QStringLiteral("No supported files in docs/ or scripts/"));
}

TEST(QuorvelFCPFilesRulesTest, ReloadStepFollowsTheWorkspacePath)
{
    FCPFilesPaneState state;
    state.actionError = QStringLiteral("old");
    EXPECT_FALSE(applyFilesReloadStep(state, QStringLiteral(" \n"), tree(), false, true)) << "blank counts as absent";
    EXPECT_FALSE(state.workspacePath);
    EXPECT_FALSE(state.isLoading);
    EXPECT_EQ(state.actionError, QStringLiteral("old")) << "kept unless cleared";

    // The path is stored trimmed, so the plain "/ws/a" of the next step is the same workspace. The
    // tree still opens fully expanded there, because this step brought an empty listing.
    EXPECT_TRUE(applyFilesReloadStep(state, QStringLiteral(" /ws/a "), {}, true, true));
    EXPECT_EQ(state.workspacePath, QStringLiteral("/ws/a"));
    EXPECT_TRUE(state.isLoading) << "nothing listed yet";
    EXPECT_FALSE(state.actionError);

    EXPECT_TRUE(applyFilesReloadStep(state, QStringLiteral("/ws/a"), tree(), true, true));
    EXPECT_FALSE(state.isLoading) << "a listing is on screen while it reloads";
    EXPECT_EQ(state.expandedDirectoryIDs.size(), 5) << "a new listing opens fully expanded";

    // Folded down to one folder by hand, so the next two calls can tell kept folds (1 id) from a
    // fresh expansion (5 ids).
    state.expandedDirectoryIDs = {QStringLiteral("docs/")};
    EXPECT_FALSE(applyFilesReloadStep(state, QStringLiteral("/ws/a"), tree(), false, false));
    EXPECT_EQ(state.expandedDirectoryIDs, QSet<QString>{QStringLiteral("docs/")}) << "same workspace keeps the user's folds";
    applyFilesReloadStep(state, QStringLiteral("/ws/b"), tree(), false, false);
    EXPECT_EQ(state.expandedDirectoryIDs.size(), 5) << "another workspace starts afresh, fully expanded";
}

TEST(QuorvelFCPFilesRulesTest, ImportResultTexts)
{
    using Item = QuorvelFCPImportDocumentsReply::ItemResult;
    const QuorvelFCPImportDocumentsReply all{true, QStringLiteral("Imported 2 documents."), 2,
                                             {{"a.md", Outcome::imported, "docs/a.md", {}}, {"b.md", Outcome::imported, "docs/b.md", {}}}};
    // With nothing failed the agent's status text stands alone, and a note about the drop goes in
    // front of it.
    EXPECT_EQ(importResultText(all, std::nullopt), QStringLiteral("Imported 2 documents."));
    EXPECT_EQ(importResultText(all, QStringLiteral("1 dropped item could not be read.")),
              QStringLiteral("1 dropped item could not be read. Imported 2 documents."));

    // Pins the tally and the details. unsupportedExtension and bookmarkInvalid have counts of
    // their own, while alreadyExists and copyFailed are both tallied as failed, which gives 1, 1
    // and 2. The details spell out the first three failures in order; b.md has no message and
    // shows its name alone, and the fourth failure, d.md, turns into "1 more failed."
    QList<Item> failures{{"a.mov", Outcome::unsupportedExtension, {}, QStringLiteral("Unsupported document extension .mov.")},
                         {"b.md", Outcome::alreadyExists, {}, {}},
                         {"c.md", Outcome::copyFailed, {}, QStringLiteral("disk full")},
                         {"d.md", Outcome::bookmarkInvalid, {}, QStringLiteral("")},
                         {"e.md", Outcome::imported, "docs/e.md", {}}};
    const QuorvelFCPImportDocumentsReply mixed{true, QStringLiteral("Imported 1 of 5 selected documents."), 1, failures};
    EXPECT_EQ(importResultText(mixed, std::nullopt),
              QStringLiteral("Imported 1 of 5 selected documents. 1 unsupported, 1 bookmark invalid, 2 failed. "
                             "a.mov: Unsupported document extension .mov. b.md c.md: disk full 1 more failed."));
    EXPECT_EQ(importFailureText(QStringLiteral("connection lost"), QStringLiteral("2 dropped items could not be read.")),
              QStringLiteral("2 dropped items could not be read. Import failed: connection lost"));
    // The "Import failed:" lead-in appears when a note comes first; an empty note counts as none
    // and leaves the error text bare.
    EXPECT_EQ(importFailureText(QStringLiteral("connection lost"), QString()), QStringLiteral("connection lost"));
}

TEST(QuorvelFCPFilesRulesTest, LoadedItemsAsFileURLs)
{
    struct Case {
        QVariant item;
        std::optional<QString> path;
    };
    // A file URL or an absolute path is accepted as bytes or as a string, with the white space
    // around it trimmed. Web URLs, relative paths, blank text, undecodable bytes and a number give
    // no URL.
    const Case cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(QUrl::fromLocalFile("/a/b.md")), "/a/b.md"},
        {QVariant(QUrl("https://example.com/b.md")), std::nullopt},
        {QVariant(QByteArray("file:///a/c.md")), "/a/c.md"},
        {QVariant(QByteArray("  /a/d.md\n")), "/a/d.md"},
        {QVariant(QByteArray("\xff\xfe")), std::nullopt},
        {QVariant(QStringLiteral(" file:///a/e.md ")), "/a/e.md"},
        {QVariant(QStringLiteral("/a/f.md")), "/a/f.md"},
        {QVariant(QStringLiteral("relative/g.md")), std::nullopt},
        {QVariant(QStringLiteral("   ")), std::nullopt},
        {QVariant(42), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto url = fileURLFromLoadedItem(c.item);
        EXPECT_EQ(url ? std::optional<QString>(url->toLocalFile()) : std::nullopt, c.path) << c.item.toString().toStdString();
    }
}

TEST(QuorvelFCPFilesRulesTest, DropsCollectFilesOnceAndNoteWhatCouldNotBeRead)
{
    const auto fileItem = [](const QString &path) { return FCPDroppedItem{true, QVariant(QUrl::fromLocalFile(path)), {}}; };
    const FCPDroppedItem textOnly{false, {}, {}};
    const FCPDroppedItem webLink{true, QVariant(QUrl("https://example.com")), {}};

    EXPECT_EQ(collectDrop({}), FCPDropOutcome{}) << "no items change nothing";
    // The limit counts dropped items before duplicates are merged: 51 copies of one file are
    // refused, while the 50 copies at the end of this test pass and leave a single URL.
    EXPECT_EQ(collectDrop(QList<FCPDroppedItem>(51, fileItem("/a.md"))).error, QStringLiteral("Drop 50 files or fewer at a time."));
    // When not one item yields a file, the outcome is an error instead of a note. Its words differ
    // between items that offer no file URL and an item whose URL is not a file's.
    EXPECT_EQ(collectDrop({textOnly, textOnly}).error, QStringLiteral("Drop files or folders from Finder."));
    EXPECT_EQ(collectDrop({webLink}).error, QStringLiteral("Dropped item was not a file URL."));

    // The "./" is resolved before paths are compared, so both spellings are one file. A merged
    // duplicate is not a failure and leaves no note.
    const FCPDropOutcome twice = collectDrop({fileItem("/x/a.md"), fileItem("/x/./a.md")});
    EXPECT_EQ(twice.urls, QList<QUrl>{QUrl::fromLocalFile("/x/a.md")});
    EXPECT_FALSE(twice.note);

    const FCPDropOutcome skipped = collectDrop({fileItem("/x/a.md"), textOnly, fileItem("/x/b.md")});
    EXPECT_EQ(skipped.urls.size(), 2);
    EXPECT_EQ(skipped.note, QStringLiteral("1 dropped item could not be read."));

    const FCPDroppedItem failed{true, {}, QStringLiteral("The file is gone.")};
    const FCPDropOutcome mixed = collectDrop({webLink, fileItem("/x/a.md"), failed});
    // webLink and failed make the count 2, but the first reason alone is appended, so "The file is
    // gone." does not appear. A textOnly item, as in the case above, is counted without giving a
    // reason.
    EXPECT_EQ(mixed.note, QStringLiteral("2 dropped items could not be read. Dropped item was not a file URL."));
    EXPECT_EQ(collectDrop(QList<FCPDroppedItem>(50, fileItem("/a.md"))).urls.size(), 1);
}

} // namespace
