/*
 * Checks when an asset needs semantic analysis and where a ready summary may be taken from. A
 * summary folder counts as current when its summary.txt is not blank, its source_content_md5.txt
 * holds the MD5 of the media's present bytes and, for a video, its keyframe metadata exists. The
 * tests lay such folders out by hand in a scratch workspace, call needsSemanticAnalysis,
 * checkCache, runCacheChecks or hydrateLegacySummary, and then read the folders back. A cache
 * check ends as a hit, a miss, a failure or a cancellation, and a hit leaves a copy in the
 * record's own folder.
 */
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

// Gives each test its own scratch tree: one media file and the path of a workspace named Trip
// below FinalCutWorkspaces. The name of that parent folder matters, because summaries of sibling
// workspaces are looked up below it.
class CacheCheck : public ::testing::Test {
protected:
    CacheCheck()
    {
        // The members have their initial values before this body runs, so the path and the bytes
        // are ready to be written here.
        writeBytes(media, content);
    }
    // Dereferences the optional without a test, so pass only records whose id yields a folder,
    // such as 0a1b. An id such as fcp-asset-id:r1 may yield none, which is why the first test asks
    // summaryFolder itself.
    QString folderOf(const FCPAssetManifestRecord &record) const { return *SP::summaryFolder(record, workspace); }

    // Must stay declared before workspace and media: members are initialised in order of
    // declaration, and both paths are built from it.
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
    // Builds a folder that passes as current for a video. The rows below call it first and then
    // spoil one file, so that a changed answer can be blamed on that file alone.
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
             // Overwrites the good stamp with the digest of other bytes; the summary and keyframes
             // stay valid, so the digest comparison alone must ask for a new analysis.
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
             // The same removal as in the row before, with the opposite result: keyframe metadata
             // is demanded of a video, not of an image.
             QFile::remove(folder + "/keyframes/keyframe_metadata.json");
         },
         false},
        {"blank stamp", "image", std::nullopt, "0a1b",
         [&](const QString &folder) {
             fresh(folder);
             // A stamp of white space is as good as no stamp. The kind is image here, so keyframes
             // cannot be the reason for the answer.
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
        // For a record without a folder the preparation is left out, yet the question is still
        // asked below: with nowhere to keep a summary, the answer is that no analysis is needed.
        if (const auto folder = SP::summaryFolder(record, workspace)) {
            // The rows with id 0a1b share one folder. Without this, "no summary" would find the
            // files that "fresh" left behind.
            QDir(*folder).removeRecursively();
            c.prepare(*folder);
        }
        // The status " Skipped " must match despite its spaces and capital letter: that row has an
        // empty folder and would need analysis otherwise.
        EXPECT_EQ(SP::needsSemanticAnalysis(record, workspace), c.needs);
    }
    // A current folder without a fingerprint file gets one.
    const auto record = preflightRecord("0a1b", media, "video");
    fresh(folderOf(record));
    // The helper does not write this file, but an earlier check may have, so it is removed to make
    // sure that the next call is what creates it.
    QFile::remove(folderOf(record) + "/source_fingerprint.json");
    // The question has a side effect: it answers no and also fills in the fingerprint file.
    // Callers should not treat it as a pure read.
    EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));
    EXPECT_TRUE(QFileInfo::exists(folderOf(record) + "/source_fingerprint.json"));
}

TEST_F(CacheCheck, OutcomesOfTheCheckOfOnePendingRecord)
{
    // An image, so that the folders below can be reused with just a summary and a stamp.
    const auto record = preflightRecord("0a1b", media, "image");
    QStringList statuses;
    const SP::StatusCallback collect = [&](const QString &text) { statuses.append(text); };

    // No summary exists anywhere yet, so this is a miss. Its outcome carries the digest computed
    // on the way, which is the value a later stamp has to hold.
    auto miss = runTask(SP::checkCache(record, 3, 12, workspace, collect));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheMiss>(miss.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::CacheMiss>(miss.value).semanticSourceMD5, md5(content));

    // Another folder of this workspace holds a summary of the same content: it is copied in.
    const QString other = workspace + "/asset_summaries/fcp_media/ffff_summary_dir";
    // The folder is named ffff while the record is 0a1b, so nothing but the stamp connects the
    // two.
    writeBytes(other + "/summary.txt", "Reusable\n");
    writeBytes(other + "/source_content_md5.txt", md5(content).toUtf8());
    auto hit = runTask(SP::checkCache(record, 3, 12, workspace, collect));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheHit>(hit.value));
    // The list holds one entry after two checks, so the earlier miss reported nothing. The ordinal
    // 3 and total 12 passed in come back as "(3/12)".
    EXPECT_EQ(statuses, QStringList{"Reused existing AI asset summary for clip.mov (3/12)."});
    EXPECT_EQ(fileBytes(folderOf(record) + "/summary.txt"), QByteArray("Reusable\n"));
    EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));

    // A summary in another workspace below the same root counts too.
    const auto second = preflightRecord("0a1c", media, "image");
    // With ffff gone, the summary of this content left in Trip is the copy the previous hit made
    // under 0a1b. The next check runs for the workspace Other and has to find that copy next door.
    QDir(other).removeRecursively();
    auto cached = runTask(SP::checkCache(second, 1, 1, scratch.filePath("FinalCutWorkspaces/Other"), collect));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheHit>(cached.value));
    // The wording tells the two sources apart: "existing" for the own workspace, "cached" for
    // another one below the root.
    EXPECT_EQ(statuses.last(), QStringLiteral("Reused cached AI asset summary for clip.mov (1/1)."));

    // The record's folder still holds a stamped summary, but without the media there is no digest
    // to compare it with, so the check fails instead of reporting a hit.
    QFile::remove(media);
    auto failed = runTask(SP::checkCache(record, 1, 1, workspace, collect));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::Failed>(failed.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::Failed>(failed.value).errorMessage,
              "Final Cut original media file not found. Tried: " + media);

    CancellationToken cancelled;
    // The media file is still missing at this point. Getting Cancelled and not Failed shows that a
    // stop made beforehand takes precedence over the missing file.
    cancelled.cancel();
    auto stopped = runTask(SP::checkCache(record, 1, 1, workspace, collect, cancelled));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::Cancelled>(stopped.value));
}

TEST_F(CacheCheck, AStopWhileTheMediaIsHashedIsACancellationNotAFailure)
{
    // 32 MiB, large enough that hashing should still be under way when the stop arrives; the few
    // bytes of the fixture could be hashed before that.
    writeBytes(media, QByteArray(32 * 1024 * 1024, 'g'));
    const auto record = preflightRecord("0a1b", media, "video");
    CancellationToken stop;
    // The check passes its first cancellation point and waits for the hash on another thread;
    // the stop comes while it waits.
    QCoro::Task<CacheCheckOutcome> checking = SP::checkCache(record, 1, 1, workspace, {}, stop);
    // The token is cancelled after it was handed over, so the running check has to notice a change
    // made through this object, not just the state at the call.
    stop.cancel();
    // The task is moved because a QCoro task has a single owner. The result is awaited after the
    // stop, never before it.
    const auto outcome = runTask(std::move(checking));
    EXPECT_TRUE(std::holds_alternative<CacheCheckOutcome::Cancelled>(outcome.value));
}

TEST_F(CacheCheck, RunOfManyChecksGivesOneResultPerRecord)
{
    QList<FCPAssetManifestRecord> records;
    // The ids are four hexadecimal digits counted from 16: i = 0 gives 0010 and i = 34 gives 0032.
    // They differ, so a result paired with the wrong record shows up below.
    for (int i = 0; i < 35; ++i)
        records.append(preflightRecord(QStringLiteral("%1").arg(i + 16, 4, 16, QLatin1Char('0')), media, "image"));
    const auto results = runTask(SP::runCacheChecks(records, records.size(), workspace, {}));
    ASSERT_EQ(results.size(), 35);
    // Nothing here relies on the order of the results; a result is tied to its record by its
    // index. The size of 35 results together with 35 distinct indexes proves that no record was
    // left out or checked twice.
    QSet<qsizetype> indexes;
    for (const auto &result : results) {
        indexes.insert(result.index);
        EXPECT_EQ(result.record.id, records[result.index].id);
    }
    EXPECT_EQ(indexes.size(), 35);
}

// The folder an older layout kept for an asset under its Final Cut id.
QString aliasFolder(const QString &workspace, const QString &key)
{
    // The folder name is the SHA-256 of the key in 64 hexadecimal digits, since a key such as
    // fcp-asset-uid:U-1 is no plain hexadecimal id.
    return workspace + "/asset_summaries/fcp_media/"
           + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex())
           + "_summary_dir";
}

TEST_F(CacheCheck, WhichFoldersASummaryIsReusedFrom)
{
    const QString stamp = md5(content);
    // Leaving out the digest writes no stamp file at all, which is a different case from a stamp
    // that does not match.
    const auto summaryFolder = [](const QString &folder, const QByteArray &summary, const std::optional<QString> &digest) {
        writeBytes(folder + "/summary.txt", summary);
        if (digest)
            writeBytes(folder + "/source_content_md5.txt", digest->toUtf8());
    };
    struct Case {
        const char *name;
        std::function<void(const QString &workspace)> prepare;
        // Doubles as the expected outcome: the loop reads an empty text as a miss and any other
        // text as a hit with this one status message.
        const char *status; // empty: a miss
        QByteArray reusedSummary;
    };
    const Case cases[] = {
        {"an alias folder with a matching stamp",
         [&](const QString &w) { summaryFolder(aliasFolder(w, "fcp-asset-uid:U-1"), "From the alias\n", stamp); },
         "Reused existing AI asset summary for clip.mov (2/5).", "From the alias\n"},
        {"an alias folder under the asset id, no uid folder",
         [&](const QString &w) { summaryFolder(aliasFolder(w, "fcp-asset-id:r7"), "From the id\n", stamp); },
         "Reused existing AI asset summary for clip.mov (2/5).", "From the id\n"},
        {"an alias folder without stamp",
         [&](const QString &w) { summaryFolder(aliasFolder(w, "fcp-asset-uid:U-1"), "Unstamped\n", std::nullopt); }, "",
         ""},
        {"a matching folder with an empty summary, then a good one",
         [&](const QString &w) {
             // The stamp matches but the summary is just white space, so this folder must be
             // passed over and the search must go on to 0002 instead of ending in a miss.
             summaryFolder(w + "/asset_summaries/fcp_media/0001_summary_dir", " \n", stamp);
             summaryFolder(w + "/asset_summaries/fcp_media/0002_summary_dir", "Second\n", stamp);
         },
         "Reused existing AI asset summary for clip.mov (2/5).", "Second\n"},
        {"a folder of another content",
         [&](const QString &w) { summaryFolder(w + "/asset_summaries/fcp_media/0003_summary_dir", "Other\n", md5("x")); },
         "", ""},
        {"the own folder with a stamp of the content but no summary",
         [&](const QString &w) { summaryFolder(w + "/asset_summaries/fcp_media/0a1b_summary_dir", "", stamp); }, "", ""},
        {"a folder of the own workspace outside the summaries",
         [&](const QString &w) { summaryFolder(w + "/notes/copy_summary_dir", "Notes\n", stamp); }, "", ""},
        {"another workspace below the same root",
         [&](const QString &) {
             // Neither the depth nor the folder name follows the usual layout, and it is found all
             // the same. Inside the own workspace the search is narrower: the row above places a
             // matching folder under notes and expects a miss.
             summaryFolder(scratch.filePath("FinalCutWorkspaces/Other/any/layout"), "Elsewhere\n", stamp);
         },
         "Reused cached AI asset summary for clip.mov (2/5).", "Elsewhere\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both workspaces are emptied because a hit copies its summary into the record's folder,
        // and a leftover in either would turn the next row's miss into a hit.
        QDir(workspace).removeRecursively();
        QDir(scratch.filePath("FinalCutWorkspaces/Other")).removeRecursively();
        auto record = preflightRecord("0a1b", media, "image");
        // The alias folders are looked up by these two values: U-1 becomes the key
        // fcp-asset-uid:U-1 and r7 becomes fcp-asset-id:r7, the texts that the rows hash.
        record.fcpAssetUID = QStringLiteral("U-1");
        record.fcpAssetId = QStringLiteral("r7");
        c.prepare(workspace);
        QStringList statuses;
        const auto outcome = runTask(SP::checkCache(record, 2, 5, workspace, [&](const QString &t) { statuses.append(t); }));
        if (QByteArray(c.status).isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheMiss>(outcome.value));
            // Despite the name of the field, it holds the plain path of the media file and no URL
            // scheme.
            EXPECT_EQ(std::get<CacheCheckOutcome::CacheMiss>(outcome.value).semanticSourceAssetURL, media);
            EXPECT_TRUE(statuses.isEmpty());
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::CacheHit>(outcome.value));
        EXPECT_EQ(statuses, QStringList{QString::fromUtf8(c.status)});
        // A hit has to leave a complete folder behind: the reused text, the stamp of the present
        // content, and thereby a record that no longer needs analysis.
        EXPECT_EQ(fileBytes(folderOf(record) + "/summary.txt"), c.reusedSummary);
        EXPECT_EQ(fileBytes(folderOf(record) + "/source_content_md5.txt"), stamp.toUtf8());
        EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));
    }
}

TEST_F(CacheCheck, TheStampNotTheFingerprintFileIsTheComparedDigest)
{
    const auto record = preflightRecord("0a1b", media, "image");
    const QString folder = folderOf(record);
    writeBytes(folder + "/summary.txt", "Fine\n");
    writeBytes(folder + "/source_content_md5.txt", md5(content).toUtf8());
    // Well formed, but not the digest of the media. If this file were the one compared, the next
    // line would ask for analysis.
    writeBytes(folder + "/source_fingerprint.json", R"({"content_md5":"0123456789abcdef0123456789abcdef"})");
    EXPECT_FALSE(SP::needsSemanticAnalysis(record, workspace));
    writeBytes(folder + "/source_content_md5.txt", md5("older").toUtf8());
    // Now the roles are swapped: the fingerprint file is right and the stamp is old, and the old
    // stamp decides.
    writeBytes(folder + "/source_fingerprint.json", ("{\"content_md5\":\"" + md5(content) + "\"}").toUtf8());
    EXPECT_TRUE(SP::needsSemanticAnalysis(record, workspace));
}

TEST_F(CacheCheck, AMissingMediaFileNamesEveryPathTried)
{
    auto record = preflightRecord("0a1b", scratch.filePath("gone/a.mov"), "image");
    // Gives the record two different paths that both lead nowhere. The message has to list the
    // resolved path first and the source path after it, joined by " | ".
    record.sourcePath = scratch.filePath("gone/original.mov");
    const auto failed = runTask(SP::checkCache(record, 1, 1, workspace, {}));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::Failed>(failed.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::Failed>(failed.value).errorMessage,
              "Final Cut original media file not found. Tried: " + scratch.filePath("gone/a.mov") + " | "
                  + scratch.filePath("gone/original.mov"));
    record.resolvedPath.clear();
    // A single space counts as no path. With the resolved path cleared as well there is nothing to
    // try, which gets its own message instead of an empty list of paths.
    record.sourcePath = " ";
    const auto nothing = runTask(SP::checkCache(record, 1, 1, workspace, {}));
    ASSERT_TRUE(std::holds_alternative<CacheCheckOutcome::Failed>(nothing.value));
    EXPECT_EQ(std::get<CacheCheckOutcome::Failed>(nothing.value).errorMessage, "Missing Final Cut media source path.");
}

TEST(AnalysisDisplayLabel, TheDisplayNameElseTheLastComponentOfTheSourcePath)
{
    struct Case {
        const char *name;
        std::optional<QString> displayName;
        QString sourcePath;
        qint64 ordinal, total;
        QString label;
    };
    // A name that is blank after trimming falls back to the path. Closing slashes are dropped
    // before the last component is taken, so "/Volumes/Media/Card//" with 2 of 4 gives "Card
    // (2/4)", while the bare root keeps its slash so that the label has a name.
    const Case cases[] = {
        {"display name trimmed", QStringLiteral(" Beach \n"), "/Volumes/Media/clip.mov", 3, 12, "Beach (3/12)"},
        {"file", std::nullopt, "/Volumes/Media/clip.mov", 3, 5, "clip.mov (3/5)"},
        {"blank display name", QStringLiteral(" \n "), "/Volumes/Media/Card/", 1, 1, "Card (1/1)"},
        {"folder with closing slashes", std::nullopt, "/Volumes/Media/Card//", 2, 4, "Card (2/4)"},
        {"root", std::nullopt, "/", 1, 1, "/ (1/1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto record = preflightRecord("0a1b", c.sourcePath, "video");
        // Set after the record is built so that the row decides the name, including the rows that
        // must have none.
        record.displayName = c.displayName;
        EXPECT_EQ(SP::analysisDisplayLabel(record, c.ordinal, c.total), c.label);
    }
}

TEST_F(CacheCheck, HydrationBringsInAStampedAliasSummaryOnly)
{
    auto record = preflightRecord("0a1b", media, "image");
    record.fcpAssetUID = QStringLiteral("U-1");
    const QString own = folderOf(record);
    const QString alias = aliasFolder(workspace, "fcp-asset-uid:U-1");
    writeBytes(alias + "/summary.txt", "Legacy\n");
    // An alias without a stamp cannot be shown to describe the present bytes, so it is refused and
    // nothing may be copied.
    EXPECT_FALSE(SP::hydrateLegacySummary(record, workspace, own)) << "no stamp on the alias";
    EXPECT_FALSE(QFileInfo::exists(own + "/summary.txt"));
    writeBytes(alias + "/source_content_md5.txt", md5(content).toUtf8());
    // True means that a summary was brought in by this call. The repeated call below returns false
    // although a good summary is there, so false must not be read as "no summary".
    EXPECT_TRUE(SP::hydrateLegacySummary(record, workspace, own));
    EXPECT_EQ(fileBytes(own + "/summary.txt"), QByteArray("Legacy\n"));
    EXPECT_TRUE(QFileInfo::exists(own + "/source_fingerprint.json"));
    EXPECT_FALSE(SP::hydrateLegacySummary(record, workspace, own)) << "already current";
}

TEST(WorkspacesRoot, TheLastFinalCutWorkspacesFolderWithSomethingBelowIt)
{
    // The name occurs twice and the later one wins, which keeps the search below the nearest root.
    EXPECT_EQ(SP::workspacesRoot("/a/FinalCutWorkspaces/b/FinalCutWorkspaces/c"), QStringLiteral("/a/FinalCutWorkspaces/b/FinalCutWorkspaces"));
    // The last occurrence ends the path, so no workspace lies below it. The result is empty; the
    // search does not fall back to the earlier occurrence.
    EXPECT_EQ(SP::workspacesRoot("/a/FinalCutWorkspaces/x/FinalCutWorkspaces"), std::nullopt);
    EXPECT_EQ(SP::workspacesRoot("/a/b"), std::nullopt);
}

} // namespace
