/*
 * Exercises FCPViewReader over the real WorkspaceViewSources, so that assets, files and mentions
 * are read from an actual scratch folder and only the asset analysis is scripted. Each test binds
 * the folder with bind(), adds files or a manifest, and compares the view from read() with what
 * lies on disk. The fixture shares its ScriptedAssetAnalysis with the sources, so rows and
 * failures can change between two reads of one test. One test also passes views through
 * encodeIntentReply and readIntentReply, as on their way to the panel.
 */
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "shared/protocol/FCPReplyCheck.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <climits>
#include <stdexcept>

namespace quorvel {
namespace {

void writeSectionFile(const QString &path, const QByteArray &bytes = "x")
{
    // QFile::open does not create missing folders, so the parent path is made first. A failed
    // ASSERT_TRUE leaves only this helper: the test is marked failed but its body goes on.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The preflight's part, scripted: fixed rows or a failure, and the volume names it was asked for.
class ScriptedAssetAnalysis final : public FCPAssetAnalysis {
public:
    QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &) override
    {
        // A set failure wins over the rows, so a test has to reset it before items are returned
        // again.
        if (failure)
            throw std::runtime_error(failure->toStdString());
        return items;
    }
    QStringList externalVolumeNames(const QStringList &paths) override
    {
        // Kept so that a test can check which paths the sources took from the manifest, and in
        // which order.
        askedPaths = paths;
        return {QStringLiteral("Shoot Drive")};
    }

    QList<FCPSemanticAssetAnalysisItem> items;
    std::optional<QString> failure;
    QStringList askedPaths;
};

FCPSemanticAssetAnalysisItem item(const QString &id, bool analyzed, bool skipped, std::optional<QString> event = {})
{
    FCPSemanticAssetAnalysisItem row;
    row.id = id;
    row.displayName = id + QStringLiteral(".mov");
    row.relativePath = QStringLiteral("[FCP::Event::Asset::A/") + id + QLatin1Char(']');
    row.assetKind = QStringLiteral("video");
    row.isAnalyzed = analyzed;
    row.isSkipped = skipped;
    // Skipped wins over analyzed in the label; a row with neither flag reads "Not analyzed".
    row.statusLabel = skipped ? QStringLiteral("Skipped") : analyzed ? QStringLiteral("Analyzed") : QStringLiteral("Not analyzed");
    row.eventName = event;
    // Without an event the path keeps its default, and the view is expected to show both event
    // fields as empty strings.
    if (event)
        row.eventPath = QStringLiteral("/Libraries/Trip.fcpbundle/") + *event;
    return row;
}

class ViewSectionsTest : public ::testing::Test {
protected:
    void SetUp() override { store.resetForTesting(); }

    void bind()
    {
        QuorvelFinalCutWorkspaceService::writeMetadata(
            QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Libraries/Trip.fcpbundle"), std::nullopt,
                                                      QDateTime::currentDateTimeUtc()),
            scratch.filePath("workspace.json"));
    }
    // Writes one "ready" record per path. An empty list still leaves a manifest on disk, and its
    // presence is what makes the sources ask for an analysis.
    void writeManifest(const QStringList &resolvedPaths)
    {
        QuorvelFCPMediaManifestState state;
        state.workspacePath = scratch.path();
        state.scope = QStringLiteral("library");
        state.updatedAt = QStringLiteral("2026-12-16T10:00:00Z");
        for (const auto &path : resolvedPaths) {
            QuorvelFCPMediaManifestRecord record;
            record.resolvedPath = path;
            record.status = QStringLiteral("ready");
            state.records.append(record);
        }
        MediaManifestFile::write(scratch.path(), state);
    }
    FCPView read() { return reader.readView(scratch.path(), std::nullopt, std::nullopt); }

    quorvel::testing::ScratchDir scratch;
    FCPBrokerRuntimeDataStore store;
    std::shared_ptr<ScriptedAssetAnalysis> analysis = std::make_shared<ScriptedAssetAnalysis>();
    // Declared last because it is built from analysis and store, which must exist by then.
    FCPViewReader reader{std::make_shared<WorkspaceViewSources>(analysis), store};
};

TEST_F(ViewSectionsTest, AssetsComeFromTheAnalysisRowsOfAPresentManifest)
{
    bind();
    // Bound but without a manifest: the asset section equals a default one.
    EXPECT_EQ(read().assets, FCPView::Assets{});

    writeManifest({QStringLiteral("/media/Shoot Drive/a.mov"), QStringLiteral("/home/me/b.mov")});
    // Three rows against two manifest records: the totals below must come from the rows, while the
    // volume lookup gets the two recorded paths.
    analysis->items = {item("a", true, false, QStringLiteral("Day 1")), item("b", false, true), item("c", false, false)};
    const FCPView view = read();
    EXPECT_EQ(view.assets.totalCount, 3);
    EXPECT_EQ(view.assets.analyzedCount, 2); // the skipped one counts
    ASSERT_EQ(view.assets.rows.size(), 3);
    EXPECT_EQ(view.assets.rows[0].eventName, QStringLiteral("Day 1"));
    EXPECT_EQ(view.assets.rows[0].eventPath, QStringLiteral("/Libraries/Trip.fcpbundle/Day 1"));
    EXPECT_TRUE(view.assets.rows[1].isSkipped);
    EXPECT_EQ(view.assets.rows[1].eventName, QString());
    EXPECT_EQ(view.assets.rows[1].eventPath, QString());
    EXPECT_EQ(analysis->askedPaths,
              (QStringList{QStringLiteral("/media/Shoot Drive/a.mov"), QStringLiteral("/home/me/b.mov")}));
    EXPECT_EQ(view.assets.externalVolumeNames, QList<QString>{QStringLiteral("Shoot Drive")});
    // Only the start is compared, since warning lines may follow the headline. No chat file was
    // written, so the one thread counted is the store's default.
    EXPECT_TRUE(view.workspace.summary.startsWith(QStringLiteral("Workspace bound at ") + scratch.path()
                                                  + QStringLiteral(". 2 of 3 assets analyzed or skipped; 1 chat thread.")))
        << view.workspace.summary.toStdString();
    // Row "c" is neither analyzed nor skipped. In the next test a single analyzed row does give a
    // ready view.
    EXPECT_FALSE(view.workspace.isReadyForChat);
}

TEST_F(ViewSectionsTest, UnreadableManifestWarnsAndKeepsTheViewFromChat)
{
    bind();
    writeManifest({});
    // The manifest file exists, but the analysis throws, so the section falls back to its default,
    // the headline counts 0 of 0 and the error text becomes a warning line.
    analysis->failure = QStringLiteral("The manifest has no records key.");
    FCPView view = read();
    EXPECT_EQ(view.assets, FCPView::Assets{});
    EXPECT_FALSE(view.workspace.isReadyForChat);
    EXPECT_TRUE(view.workspace.summary.contains(
        QStringLiteral(". 0 of 0 assets analyzed or skipped; 1 chat thread.\n⚠️ asset manifest unreadable: "
                       "The manifest has no records key.")))
        << view.workspace.summary.toStdString();

    // Rows the preflight can build survive a manifest that cannot be read again for its volumes.
    analysis->failure.reset();
    analysis->items = {item("a", true, false)};
    // A number where the list of records belongs makes the direct read for volumes fail, while the
    // scripted row still comes back. That costs the volume names and one warning, but not
    // readiness for chat.
    writeSectionFile(MediaManifestFile::path(scratch.path()), "{\"records\": 3}");
    view = read();
    EXPECT_EQ(view.assets.totalCount, 1);
    EXPECT_TRUE(view.assets.externalVolumeNames.isEmpty());
    EXPECT_TRUE(view.workspace.summary.contains(QStringLiteral("\n⚠️ asset manifest volumes unreadable: ")));
    EXPECT_TRUE(view.workspace.isReadyForChat);
}

TEST_F(ViewSectionsTest, FilesAreTheCuratedDocumentFolders)
{
    bind();
    EXPECT_TRUE(read().files.documentRoots.isEmpty());
    writeSectionFile(scratch.filePath("docs/briefs/plan.md"));
    writeSectionFile(scratch.filePath("scripts/shots.csv"), "a,b\n");
    // This file at the top level and the picture under "user" must both stay out of the result,
    // which is why four files give only two roots.
    writeSectionFile(scratch.filePath("notes.md"));
    writeSectionFile(scratch.filePath("user/photo.png"));

    const FCPView::Files files = read().files;
    EXPECT_EQ(files.workspacePath, scratch.path());
    EXPECT_EQ(files.scanError, QString());
    ASSERT_EQ(files.documentRoots.size(), 2);
    const auto &docs = files.documentRoots[0];
    EXPECT_EQ(docs.rootName, QStringLiteral("docs"));
    EXPECT_TRUE(docs.isDirectory);
    // Folders have an empty kind; files carry their suffix without the dot.
    EXPECT_EQ(docs.fileKind, QString());
    ASSERT_EQ(docs.children.size(), 1);
    ASSERT_EQ(docs.children[0].children.size(), 1);
    const auto &plan = docs.children[0].children[0];
    EXPECT_EQ(plan.relativePath, QStringLiteral("docs/briefs/plan.md"));
    EXPECT_EQ(plan.fileKind, QStringLiteral("md"));
    EXPECT_FALSE(plan.isDirectory);
    // value(0) returns a default node when there is no child, so a missing file fails the
    // comparison instead of indexing past the end of the list.
    EXPECT_EQ(files.documentRoots[1].children.value(0).fileKind, QStringLiteral("csv"));
    // The size is in bytes: "a,b\n" makes 4.
    EXPECT_EQ(files.documentRoots[1].children.value(0).fileSize, 4);
}

// A deep document tree reaches the panel whole, its view unchanged, up to the deepest tree a path
// can hold; only nesting that no folder could give is refused.
TEST_F(ViewSectionsTest, ADeepDocumentTreeReachesThePanelWhole)
{
    const FCPIntent viewRequest = FCPIntent::ViewRequest{{scratch.path(), std::nullopt, std::nullopt}};
    // Encodes a view as the agent's reply and decodes it as the panel's client does. A decoding
    // error is reported with its text and gives nullopt, so the caller's comparison fails as well.
    const auto readBack = [&](const FCPView &view) -> std::optional<FCPView> {
        const auto answer = readIntentReply(viewRequest, encodeIntentReply(FCPIntentReply::fullView(view)));
        if (const auto *failure = std::get_if<FCPClientBrokerClientError>(&answer)) {
            ADD_FAILURE() << failure->description().toStdString();
            return std::nullopt;
        }
        return std::get<FCPIntentReply>(answer).view;
    };

    // Sixty-two folders inside "docs", scanned by the agent as it answers the panel.
    bind();
    QString folder = scratch.filePath("docs");
    for (int level = 0; level < 62; ++level)
        folder += QStringLiteral("/d");
    writeSectionFile(folder + QStringLiteral("/deep.md"));
    const FCPView scanned = read();
    ASSERT_EQ(scanned.files.scanError, QString());
    ASSERT_EQ(scanned.files.documentRoots.size(), 1);
    // The pointer leads into scanned, which stays unchanged during the walk. Each step asserts
    // exactly one child before it descends.
    const FCPView::Files::Node *node = &scanned.files.documentRoots[0];
    for (int level = 0; level < 62; ++level) {
        ASSERT_EQ(node->children.size(), 1);
        node = &node->children[0];
    }
    // mid() drops the scratch path and the slash after it, leaving the path relative to the
    // workspace.
    EXPECT_EQ(node->children.value(0).relativePath, folder.mid(scratch.path().size() + 1) + QStringLiteral("/deep.md"));
    EXPECT_EQ(readBack(scanned), scanned);

    // As many folders as a path holds ("d/" each).
    FCPView deepest = scanned;
    FCPView::Files::Node tree{QStringLiteral("docs/deep.md"), QStringLiteral("deep.md"), QStringLiteral("docs/deep.md"),
                              QStringLiteral("docs"), false, QStringLiteral("md"), 1, {}};
    // Grows the tree from the inside out by wrapping it in one more folder per round, without
    // touching the disk. A level costs two characters of a path, a name and a slash, so a PATH_MAX
    // of 4096 gives 2048 levels.
    for (int level = 0; level < PATH_MAX / 2; ++level)
        tree = {QStringLiteral("docs/d/"), QStringLiteral("d"), QStringLiteral("docs/d"), QStringLiteral("docs"), true, {}, 0, {tree}};
    deepest.files.documentRoots = {tree};
    EXPECT_EQ(readBack(deepest), deepest);

    // One level past the limit. The brackets balance, so the text is well-formed JSON and its
    // depth alone is the reason for the refusal.
    const int beyond = brokerMessageLimits().maxDepth + 1;
    const auto refused = readIntentReply(viewRequest, QByteArray(beyond, '[') + QByteArray(beyond, ']'));
    ASSERT_TRUE(std::holds_alternative<FCPClientBrokerClientError>(refused));
    EXPECT_TRUE(std::get<FCPClientBrokerClientError>(refused).description().contains(QStringLiteral("nested deeper than")));
}

TEST_F(ViewSectionsTest, MentionsComeFromTheWorkspaceInventory)
{
    bind();
    // The upper-case suffix must still be recognised as media.
    writeSectionFile(scratch.filePath("assets/clip.MOV"));
    writeSectionFile(scratch.filePath("docs/outline.md"));
    const QList<FCPMentionItem> items = read().mentions.workspaceItems;
    ASSERT_EQ(items.size(), 2);
    // An asset is labelled with its bare file name, a text file with its whole relative path. In
    // both, the bracketed text is built from the relative path.
    EXPECT_EQ(items[0], (FCPMentionItem{QStringLiteral("assets/clip.MOV"), QStringLiteral("clip.MOV"),
                                        QStringLiteral("[assets/clip.MOV]"), QStringLiteral("asset")}));
    EXPECT_EQ(items[1], (FCPMentionItem{QStringLiteral("docs/outline.md"), QStringLiteral("docs/outline.md"),
                                        QStringLiteral("[docs/outline.md]"), QStringLiteral("textFile")}));

    // A folder that is not a workspace has nothing to mention.
    WorkspaceViewSources sources(analysis);
    quorvel::testing::ScratchDir plain;
    writeSectionFile(plain.filePath("docs/outline.md"));
    EXPECT_TRUE(sources.workspaceMentionItems(plain.path()).isEmpty());
}

TEST_F(ViewSectionsTest, ReadsNeverWriteThroughALinkOutOfTheWorkspace)
{
    bind();
    quorvel::testing::ScratchDir outside;
    // The link sits where the workspace's own .quorvel folder would be, so anything created below
    // that name would land in the outside folder.
    ASSERT_TRUE(QFile::link(outside.path(), scratch.filePath(".quorvel")));
    const FCPView view = read();
    // Some warning line must tell of the refusal; its wording is left open here.
    EXPECT_TRUE(view.workspace.summary.contains(QStringLiteral("\n⚠️ ")));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
} // namespace quorvel
