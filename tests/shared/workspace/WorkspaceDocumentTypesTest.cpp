/*
 * Pins the values and small rules the document tree is made of, without touching the file system.
 * File names map to kinds by extension, and each kind maps to a preview kind and a picker type.
 * Items are then built by hand to check parent paths, file counts, equality and hashing through
 * nested children. The helpers set the fields these checks need and leave location and size at
 * their defaults.
 */
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The kind is dereferenced straight away, so the path needs a supported extension.
WorkspaceDocumentItem file(const QString &relativePath, const QString &rootName)
{
    WorkspaceDocumentItem item;
    item.id = relativePath;
    item.relativePath = relativePath;
    item.displayName = relativePath.section(QLatin1Char('/'), -1);
    item.rootName = rootName;
    item.fileKind = workspaceDocumentFileKind(relativePath);
    item.previewKind = previewKind(*item.fileKind);
    return item;
}

// A folder's id is its relative path with a slash at the end, as in the listing, so it differs
// from the id of a file with the same path. File kind and preview kind stay unset.
WorkspaceDocumentItem folder(const QString &relativePath, const QString &rootName,
                             QList<WorkspaceDocumentItem> children)
{
    WorkspaceDocumentItem item;
    item.id = relativePath + QLatin1Char('/');
    item.relativePath = relativePath;
    item.displayName = relativePath.section(QLatin1Char('/'), -1);
    item.rootName = rootName;
    item.isDirectory = true;
    item.children = std::move(children);
    return item;
}

} // namespace

TEST(WorkspaceDocumentFileKindTest, RawValuesPreviewKindsAndExtensionMatching)
{
    struct Case {
        WorkspaceDocumentFileKind kind;
        const char *raw;
        WorkspaceDocumentPreviewKind preview;
    };
    const Case cases[] = {
        {WorkspaceDocumentFileKind::text, "txt", WorkspaceDocumentPreviewKind::quorvelTextPreview},
        {WorkspaceDocumentFileKind::markdown, "md", WorkspaceDocumentPreviewKind::nativeDefaultApp},
        {WorkspaceDocumentFileKind::pdf, "pdf", WorkspaceDocumentPreviewKind::nativeDefaultApp},
        {WorkspaceDocumentFileKind::word, "docx", WorkspaceDocumentPreviewKind::nativeDefaultApp},
        {WorkspaceDocumentFileKind::powerpoint, "pptx", WorkspaceDocumentPreviewKind::nativeDefaultApp},
        {WorkspaceDocumentFileKind::csv, "csv", WorkspaceDocumentPreviewKind::quorvelTextPreview},
    };
    // Has to stop the test on a mismatch, because the loop reads the list by the index of this
    // table.
    ASSERT_EQ(allWorkspaceDocumentFileKinds().size(), std::size(cases));
    for (qsizetype index = 0; index < qsizetype(std::size(cases)); ++index) {
        const Case &c = cases[index];
        // The position counts as well as the value: the picker types further down follow the same
        // order.
        EXPECT_EQ(allWorkspaceDocumentFileKinds().at(index), c.kind) << c.raw;
        EXPECT_EQ(toRaw(c.kind), QLatin1String(c.raw));
        EXPECT_EQ(previewKind(c.kind), c.preview) << c.raw;
        EXPECT_EQ(fromRaw<WorkspaceDocumentFileKind>(QString::fromLatin1(c.raw)), c.kind);
        // Construction from a raw value is exact; file names are matched lower-cased.
        EXPECT_FALSE(fromRaw<WorkspaceDocumentFileKind>(QString::fromLatin1(c.raw).toUpper()).has_value());
        // "/a/Notes.TXT" has to give the text kind, although fromRaw refuses "TXT" just above.
        EXPECT_EQ(workspaceDocumentFileKind(QStringLiteral("/a/Notes.") + QString::fromLatin1(c.raw).toUpper()),
                  c.kind);
    }
    EXPECT_EQ(toRaw(WorkspaceDocumentPreviewKind::quorvelTextPreview), QStringLiteral("quorvelTextPreview"));
    EXPECT_EQ(toRaw(WorkspaceDocumentPreviewKind::nativeDefaultApp), QStringLiteral("nativeDefaultApp"));

    // Each name misses in its own way: ".txt" is a hidden name with no extension, "notes.txt.bak"
    // ends in another one, "archive.md/" has an empty last component, and "ppt" is not "pptx".
    for (const char *unsupported : {"clip.mov", "README", ".txt", "notes.txt.bak", "archive.md/", "slides.ppt"})
        EXPECT_FALSE(workspaceDocumentFileKind(QLatin1String(unsupported)).has_value()) << unsupported;
}

TEST(WorkspaceDocumentFileKindTest, ExtensionListAndPickerTypes)
{
    // The extensions are in alphabetical order, while the content types below follow the kinds,
    // where text comes first and csv last.
    EXPECT_EQ(WorkspaceDocumentImportService::supportedFileExtensions(),
              (QStringList{"csv", "docx", "md", "pdf", "pptx", "txt"}));
    // The tree lists its top-level folders in this order.
    EXPECT_EQ(WorkspaceDocumentImportService::documentRootNames(), (QStringList{"docs", "scripts", "user"}));
    // Derived from each kind's extension through the shared MIME database, in case order.
    EXPECT_EQ(WorkspaceDocumentImportService::supportedContentTypes(),
              (QStringList{"text/plain", "text/markdown", "application/pdf",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                           "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                           "text/csv"}));
}

TEST(WorkspaceDocumentItemTest, ParentDisplayPath)
{
    // The last component is dropped, so docs/briefs/plan.pdf gives "docs/briefs". A root such as
    // docs has nothing above it and gives its own name.
    const struct {
        WorkspaceDocumentItem item;
        const char *expected;
    } cases[] = {
        {file("docs/briefs/plan.pdf", "docs"), "docs/briefs"},
        {file("docs/plan.pdf", "docs"), "docs"},
        {file("scripts/tool.csv", "scripts"), "scripts"},
        {folder("docs", "docs", {}), "docs"},
        {folder("user/notes", "user", {}), "user"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.item.parentDisplayPath(), QLatin1String(c.expected)) << c.item.relativePath.toStdString();
}

TEST(WorkspaceDocumentItemTest, FileCountCountsDocumentsBeneathNotFolders)
{
    const WorkspaceDocumentItem tree = folder(
        "docs", "docs",
        {folder("docs/a", "docs", {file("docs/a/1.txt", "docs"), folder("docs/a/b", "docs", {file("docs/a/b/2.md", "docs")})}),
         file("docs/3.pdf", "docs")});
    // The three are 1.txt, 2.md and 3.pdf. The folders a and b add nothing themselves, so the
    // first child, a, counts 2.
    EXPECT_EQ(tree.fileCount(), 3);
    EXPECT_EQ(tree.children.at(0).fileCount(), 2);
    // A file counts as one document, which is what lets the count of a folder be the sum over its
    // children. An empty folder gives 0.
    EXPECT_EQ(file("docs/x.csv", "docs").fileCount(), 1);
    EXPECT_EQ(folder("docs", "docs", {}).fileCount(), 0);
}

TEST(WorkspaceDocumentItemTest, EqualityAndHashReachIntoChildren)
{
    const WorkspaceDocumentItem base = folder("docs", "docs", {file("docs/a.txt", "docs")});
    WorkspaceDocumentItem changedChild = base;
    // Children are held by value, so the change stays in this copy and base keeps its size.
    changedChild.children[0].fileSize = 7;
    WorkspaceDocumentItem noPreview = base;
    // Only an optional field of a child differs here, so a comparison that skipped the preview
    // kind would fail.
    noPreview.children[0].previewKind.reset();

    EXPECT_EQ(base, WorkspaceDocumentItem(base));
    // Equal items need equal hashes for QSet to work. Nothing is asserted about the hashes of
    // different items, since collisions are allowed.
    EXPECT_EQ(qHash(base), qHash(WorkspaceDocumentItem(base)));
    EXPECT_NE(base, changedChild);
    EXPECT_NE(base, noPreview);
    const QSet<WorkspaceDocumentItem> set{base, changedChild, noPreview, base};
    // Four items go in and base is there twice, so three remain. This uses hash and equality
    // together.
    EXPECT_EQ(set.size(), 3);
}

TEST(WorkspaceDocumentImportErrorTest, DescriptionsAreTheWhatText)
{
    using ImportError = WorkspaceDocumentImportService::ImportError;
    const ImportError none = ImportError::noSupportedDocuments();
    const ImportError missing = ImportError::missingWorkspace();
    EXPECT_EQ(none.description(), QStringLiteral("No supported document files were selected."));
    EXPECT_EQ(missing.description(), QStringLiteral("No project workspace is available."));
    // The text has to be the same through std::exception, because a caller that catches the base
    // class sees nothing but what().
    EXPECT_STREQ(none.what(), "No supported document files were selected.");
    EXPECT_STREQ(missing.what(), "No project workspace is available.");
}
