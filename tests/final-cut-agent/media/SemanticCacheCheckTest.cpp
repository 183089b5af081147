#include "final-cut-agent/media/AssetAnalysisWriter.h"
#include "shared/local-api/AssetFingerprints.h"
#include "final-cut-agent/media/SemanticCacheCheck.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace SP = quorvel::SemanticPreflight;

namespace {

class CacheCheck : public ::testing::Test {
protected:
    CacheCheck()
    {
        writeBytes(media, content);
    }
    QString folderOf(const FCPAssetManifestRecord &record) const { return *SP::summaryFolder(record, workspace); }

    ScratchDir scratch;
    QString workspace = scratch.filePath("FinalCutWorkspaces/Trip");
    QString media = scratch.filePath("media/clip.mov");
    QByteArray content = "the clip's bytes";
};

TEST_F(CacheCheck, NeedsAnalysisOutcomes)
{
    struct Case {
        const char *name;
        QString kind;
        std::optional<QString> status;
        QString id;
        std::function<void(const QString &folder)> prepare;
        bool needs;
    };
    const auto fresh = [&](const QString &folder) {
        writeBytes(folder + "/summary.txt", "Fine\n");
        writeBytes(folder + "/source_content_md5.txt", md5(content).toUtf8());
        writeBytes(folder + "/keyframes/keyframe_metadata.json", R"({"keyframes":[]})");
    };
    const Case cases[] = {
        {"fresh", "video", std::nullopt, "0a1b", fresh, false},
        {"no summary", "video", std::nullopt, "0a1b", [](const QString &) {}, true},
        {"stale stamp", "video", std::nullopt, "0a1b",
         [&](const QString &folder) {
             fresh(folder);
             writeBytes(folder + "/source_content_md5.txt", md5("older bytes").toUtf8());
         },
         true},
        {"missing keyframes", "video", std::nullopt, "0a1b",
         [&](const QString &folder) {
             fresh(folder);
             QFile::remove(folder + "/keyframes/keyframe_metadata.json");
         },
         true},
        {"image without keyframes", "image", std::nullopt, "0a1b",
         [&](const QString &folder) {
             fresh(folder);
             QFile::remove(folder + "/keyframes/keyframe_metadata.json");
         },
         false},
        {"blank stamp", "image", std::nullopt, "0a1b",
         [&](const QString &folder) {
             fresh(folder);
             writeBytes(folder + "/source_content_md5.txt", " \n");
         },
         true},
        {"skipped", "video", QStringLiteral(" Skipped "), "0a1b", [](const QString &) {}, false},
        {"no stable id", "video", std::nullopt, "fcp-asset-id:r1", [](const QString &) {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto record = preflightRecord(c.id, media, c.kind);
        record.assetPreprocessingStatus = c.status;
        if (const auto folder = SP::summaryFolder(record, workspace)) {
            QDir(*folder).removeRecursively();
            c.prepare(*folder);
        }
        EXPECT_EQ(SP::needsSemanticAnalysis(record, workspace), c.needs);
    }
    // A current folder without a fingerprint file gets one.
    const auto record = preflightRecord("0a1b", media, "video");
    fresh(folderOf(record));
    QFile::remove(folderOf(record) + "/source_fingerprint.json");
    EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));
    EXPECT_TRUE(QFileInfo::exists(folderOf(record) + "/source_fingerprint.json"));
}

TEST_F(CacheCheck, OutcomesOfTheCheckOfOnePendingRecord)
{
    const auto record = preflightRecord("0a1b", media, "image");
    QStringList statuses;
    const SP::StatusCallback collect = [&](const QString &text) { statuses.append(text); };

    auto miss = runTask(SP::checkCache(record, 3, 12, workspace, collect));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheMiss>(miss.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::CacheMiss>(miss.value).semanticSourceMD5, md5(content));

    // Another folder of this workspace holds a summary of the same content: it is copied in.
    const QString other = workspace + "/asset_summaries/fcp_media/ffff_summary_dir";
    writeBytes(other + "/summary.txt", "Reusable\n");
    writeBytes(other + "/source_content_md5.txt", md5(content).toUtf8());
    auto hit = runTask(SP::checkCache(record, 3, 12, workspace, collect));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheHit>(hit.value));
    EXPECT_EQ(statuses, QStringList{"Reused existing AI asset summary for clip.mov (3/12)."});
    EXPECT_EQ(fileBytes(folderOf(record) + "/summary.txt"), QByteArray("Reusable\n"));
    EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));

    // A summary in another workspace below the same root counts too.
    const auto second = preflightRecord("0a1c", media, "image");
    QDir(other).removeRecursively();
    auto cached = runTask(SP::checkCache(second, 1, 1, scratch.filePath("FinalCutWorkspaces/Other"), collect));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheHit>(cached.value));
    EXPECT_EQ(statuses.last(), QStringLiteral("Reused cached AI asset summary for clip.mov (1/1)."));

    QFile::remove(media);
    auto failed = runTask(SP::checkCache(record, 1, 1, workspace, collect));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::Failed>(failed.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::Failed>(failed.value).errorMessage,
              "Final Cut original media file not found. Tried: " + media);

    CancellationToken cancelled;
    cancelled.cancel();
    auto stopped = runTask(SP::checkCache(record, 1, 1, workspace, collect, cancelled));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::Cancelled>(stopped.value));
}

TEST_F(CacheCheck, RunOfManyChecksGivesOneResultPerRecord)
{
    QList<FCPAssetManifestRecord> records;
    for (int i = 0; i < 35; ++i)
        records.append(preflightRecord(QStringLiteral("%1").arg(i + 16, 4, 16, QLatin1Char('0')), media, "image"));
    const auto results = runTask(SP::runCacheChecks(records, records.size(), workspace, {}));
    ASSERT_EQ(results.size(), 35);
    QSet<qsizetype> indexes;
    for (const auto &result : results) {
        indexes.insert(result.index);
        EXPECT_EQ(result.record.id, records[result.index].id);
    }
    EXPECT_EQ(indexes.size(), 35);
}

TEST(WorkspacesRoot, TheLastFinalCutWorkspacesFolderWithSomethingBelowIt)
{
    EXPECT_EQ(SP::workspacesRoot("/a/FinalCutWorkspaces/b/FinalCutWorkspaces/c"), QStringLiteral("/a/FinalCutWorkspaces/b/FinalCutWorkspaces"));
    EXPECT_EQ(SP::workspacesRoot("/a/FinalCutWorkspaces/x/FinalCutWorkspaces"), std::nullopt);
    EXPECT_EQ(SP::workspacesRoot("/a/b"), std::nullopt);
}

} // namespace
