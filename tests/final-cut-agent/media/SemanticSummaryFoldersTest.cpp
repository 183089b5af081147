/*
 * Checks how summary folders are named, judged complete, copied and written. The files are written
 * in an order that keeps a half-done folder from passing as finished: the old stamp goes first,
 * then come the summary, the source fingerprint and the keyframes, and the new stamp comes last.
 * isSummaryFolderStamped is the judge that most tests return to after a write or copy. The failure
 * cases look at what is left on disk as well as at the error, since a later run decides from those
 * files.
 */
#include "final-cut-agent/media/AssetAnalysisWriter.h"
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/LoggedText.h"

#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;
namespace SP = quorvel::SemanticPreflight;

namespace {

// A complete, stamped summary folder.
void writeFolder(const QString &folder, const QByteArray &stamp, bool keyframes)
{
    // The stamp is an arbitrary text such as "abc": the folder functions tested here compare it
    // with the digest they are given and do not hash any media. Without keyframes the subfolder is
    // missing altogether, which the staging test depends on.
    writeBytes(folder + "/summary.txt", "A beach at dusk.\n");
    writeBytes(folder + "/source_content_md5.txt", stamp);
    if (keyframes)
        writeBytes(folder + "/keyframes/keyframe_metadata.json", R"({"keyframes":[]})");
}

TEST(SummaryFolders, AssetKeysAndFolderPaths)
{
    struct Case {
        const char *name;
        QString id;
        std::optional<QString> key;
    };
    // White space around the id is trimmed, but its case is kept: 0A1B stays 0A1B in the key and
    // so in the folder name. Anything other than hexadecimal digits, or nothing, gives no key and
    // thus no folder.
    const Case cases[] = {
        {"trimmed hexadecimal", QStringLiteral(" 0a1b2c\n"), QStringLiteral("fcp_media/0a1b2c")},
        {"upper case", QStringLiteral("0A1B"), QStringLiteral("fcp_media/0A1B")},
        {"dash", QStringLiteral("0a1b-2c"), std::nullopt},
        {"legacy alias text", QStringLiteral("fcp-asset-uid:0A1B"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FCPAssetManifestRecord record;
        record.id = c.id;
        EXPECT_EQ(SP::semanticAssetKey(record), c.key);
    }
    EXPECT_EQ(SP::assetFolderRelativePath("fcp_media/0A1B", "asset_summaries", "_summary_dir"),
              QStringLiteral("asset_summaries/fcp_media/0A1B_summary_dir"));
    // The suffix is added to the last part of the key, with or without a slash in it.
    EXPECT_EQ(SP::assetFolderRelativePath("x", "asset_summaries", "_summary_dir"), QStringLiteral("asset_summaries/x_summary_dir"));
}

TEST(SummaryFolders, CompletenessAndStamps)
{
    ScratchDir scratch;
    const QString folder = scratch.filePath("f");
    // Valid text one byte past the reading bound: only its size makes it unreadable, and the log
    // names the file and the bound.
    const QByteArray pastBound(8 * 1024 * 1024 + 1, 'a');
    // JSON allows white space after the value, so this stays a valid document with an empty
    // keyframe list. Its 16 + 8,388,608 bytes exceed the bound by 16, and the size alone is why it
    // is refused.
    const QByteArray keyframesPastBound = QByteArray(R"({"keyframes":[]})") + QByteArray(8 * 1024 * 1024, ' ');
    struct Case {
        const char *name;
        QByteArray summary;
        QByteArray stamp;
        std::optional<QByteArray> metadata;
        bool requireKeyframes;
        bool stamped;
        // Names the file that must be reported as too large. It stays null in rows where the
        // folder is rejected, or accepted, without any such warning.
        const char *unreadFile = nullptr;
    };
    // The stamp is compared without its line feed, so "abc\n" matches "abc". For a video an empty
    // keyframe list is enough, but an entry that lacks its filename makes the metadata unusable.
    const Case cases[] = {
        {"stamp with a line feed", "Fine\n", "abc\n", std::nullopt, false, true},
        {"blank summary", " \n\n", "abc", std::nullopt, false, false},
        {"other digest", "Fine", "abd", std::nullopt, false, false},
        {"video without metadata", "Fine", "abc", std::nullopt, true, false},
        {"video with an empty keyframe list", "Fine", "abc", QByteArray(R"({"keyframes":[]})"), true, true},
        {"entry without filename", "Fine", "abc", QByteArray(R"({"keyframes":[{"index":1}]})"), true, false},
        {"summary past the bound", pastBound, "abc", std::nullopt, false, false, "/summary.txt"},
        {"stamp past the bound", "Fine", "abc" + pastBound, std::nullopt, false, false, "/source_content_md5.txt"},
        {"keyframe metadata past the bound", "Fine", "abc", keyframesPastBound, true, false,
         "/keyframes/keyframe_metadata.json"},
    };
    const QString warning = QStringLiteral("[QuorvelFCPMediaDiscoveryService] WARNING: Refusing to read ");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder, and the metadata file is written just in some of them; a
        // leftover would serve the rows that expect none.
        QDir(folder).removeRecursively();
        writeBytes(folder + "/summary.txt", c.summary);
        writeBytes(folder + "/source_content_md5.txt", c.stamp);
        if (c.metadata)
            writeBytes(folder + "/keyframes/keyframe_metadata.json", *c.metadata);
        // The log keeps growing over the rows, so the count before the call is taken and the
        // difference checked: one warning for an oversized file, none otherwise.
        const qsizetype warningsBefore = loggedText().count(warning);
        EXPECT_EQ(SP::isSummaryFolderStamped(folder, "abc", c.requireKeyframes), c.stamped);
        const QString logged = loggedText();
        EXPECT_EQ(logged.count(warning), warningsBefore + (c.unreadFile ? 1 : 0));
        if (c.unreadFile) {
            EXPECT_TRUE(logged.contains(folder + QString::fromLatin1(c.unreadFile)
                                        + QStringLiteral(": it is larger than 8 MB; it counts as unreadable")))
                << logged.right(400).toStdString();
        }
    }
}

TEST(SummaryFolders, ErrorSummaryHoldsTheWholeMessageUnstampedAndFingerprintOnlyKeepsTheStamp)
{
    ScratchDir scratch;
    const auto record = preflightRecord("00ff", scratch.filePath("m.png"), "image");
    const QString folder = *SP::summaryFolder(record, scratch.path());
    writeFolder(folder, "abc", false);
    // Together with the stamp written above, this makes the folder look finished, so the checks
    // below can show that the error summary removes both files.
    writeBytes(folder + "/source_fingerprint.json", "{}");

    // A long reply body, its last character beyond the Basic Multilingual Plane.
    const QString message = QStringLiteral("backend said: ") + QString(6000, QLatin1Char('z')) + QStringLiteral("\U0001F600");
    // The message has to come back whole. Cutting it to some length would lose the final emoji,
    // which takes two UTF-16 units, or split it in half.
    SP::writeErrorSummary(record, scratch.path(), message);
    EXPECT_EQ(QString::fromUtf8(fileBytes(folder + "/summary.txt")),
              QStringLiteral("Quorvel semantic preprocessing failed for this asset.\n\nError: ") + message
                  + QStringLiteral("\n\nThis summary is intentionally not stamped with source_content_md5.txt, so Quorvel "
                                   "will retry semantic preprocessing on the next chat turn.\n"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/source_content_md5.txt"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/source_fingerprint.json"));
    // This is what makes the retry work: the folder has a readable summary, but without a stamp it
    // does not count as done.
    EXPECT_FALSE(SP::isSummaryFolderStamped(folder, "abc", false));

    writeBytes(folder + "/source_content_md5.txt", "abc");
    // Writes the fingerprint alone: a blank digest must not overwrite or remove the stamp. The
    // blank text still goes into the JSON as given, while the two absent values get no key at all.
    SP::writeSourceFingerprint({QStringLiteral("  "), std::nullopt, 5, std::nullopt}, folder);
    EXPECT_EQ(fileBytes(folder + "/source_content_md5.txt"), QByteArray("abc"));
    EXPECT_EQ(fileBytes(folder + "/source_fingerprint.json"), QByteArray("{\n  \"content_md5\" : \"  \",\n  \"file_size_bytes\" : 5\n}"));
}

TEST(SummaryFolders, StagingValidatesAndRemovesItsFolderOnFailure)
{
    ScratchDir scratch;
    const QString source = scratch.filePath("source");
    const QString destination = scratch.filePath("asset_summaries/fcp_media/0A1B_summary_dir");
    // Complete for an image, but lacking keyframes. The same source therefore fails below when
    // keyframes are required and succeeds when they are not.
    writeFolder(source, "abc", false);

    try {
        SP::stageReusableSummaryFolder(source, destination, "abc", true);  // a video source without keyframes
        FAIL() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.code(), 12);
        EXPECT_EQ(error.description(), "Expected reusable semantic artifact missing at " + source + "/keyframes.");
    }
    // Hidden entries are listed as well, so a partly copied folder left beside the destination
    // under a dot name would be noticed.
    EXPECT_TRUE(QDir(scratch.filePath("asset_summaries/fcp_media")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    SP::stageReusableSummaryFolder(source, destination, "abc", false);
    EXPECT_TRUE(SP::isSummaryFolderStamped(destination, "abc", false));
    // The source is stamped "abc", so it cannot be installed for the digest "abd", even though its
    // files are complete.
    EXPECT_THROW(SP::stageReusableSummaryFolder(source, scratch.filePath("other"), "abd", false), FCPMediaError);
}

TEST(SummaryFolders, TwoConcurrentInstallsOfTheSameFolderBothSucceed)
{
    ScratchDir scratch;
    const QString source = scratch.filePath("source");
    writeFolder(source, "abc", true);
    // The overlap of the two threads is a matter of chance. Twenty rounds, each with a new
    // destination, give a clash more chances to appear.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString destination = scratch.filePath(QStringLiteral("dest%1/0A1B_summary_dir").arg(round));
        // Atomic because both threads may count a failure at the same moment.
        std::atomic<int> failures{0};
        auto install = [&] {
            try {
                SP::stageReusableSummaryFolder(source, destination, "abc", true);
            } catch (const std::exception &) {
                // The exception has to be caught on the thread itself: one that leaves a
                // std::thread function ends the whole process instead of failing the test.
                ++failures;
            }
        };
        std::thread first(install);
        std::thread second(install);
        // Both threads use the locals of this round by reference, so they must have ended before
        // anything is checked or the round goes out of scope.
        first.join();
        second.join();
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(SP::isSummaryFolderStamped(destination, "abc", true));
        // The parent holds the finished folder and nothing else, so the install that came second
        // has also cleaned up after itself.
        EXPECT_EQ(QDir(QFileInfo(destination).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"0A1B_summary_dir"});
    }
}

TEST(AnalysisWriter, WritesKeyframesAndStampsLast)
{
    ScratchDir scratch;
    const QString media = scratch.filePath("clip.mov");
    writeBytes(media, "movie bytes");
    const auto record = preflightRecord("0A1B", media, "video");
    QList<FCPClientVideoKeyframe> keyframes;
    // The bytes carry the position counted from 0, while files and indexes count from 1. Position
    // 9 thus holds "jpeg9" at 13.5 and belongs in the tenth file.
    for (int i = 0; i < 12; ++i)
        keyframes.append({QByteArray("jpeg") + QByteArray::number(i), i * 1.5, 640, 360});

    SP::writeAssetAnalysis(record, scratch.path(), "md5text", QStringLiteral(" Fine\n\n"), keyframes);
    const QString folder = scratch.filePath("asset_summaries/fcp_media/0A1B_summary_dir");
    // The summary is trimmed and ends in one line feed, whatever white space surrounded the input.
    EXPECT_EQ(fileBytes(folder + "/summary.txt"), QByteArray("Fine\n"));
    EXPECT_EQ(fileBytes(folder + "/source_content_md5.txt"), QByteArray("md5text"));
    // The zero is a fixed part of the name and not padding to two digits: frame 1 is
    // keyframe_01.jpg and frame 10 is keyframe_010.jpg. Sorting by name does not give the order of
    // the frames.
    EXPECT_EQ(fileBytes(folder + "/keyframes/keyframe_010.jpg"), QByteArray("jpeg9"));
    const auto metadata = SP::readKeyframeMetadata(folder);
    ASSERT_TRUE(metadata.has_value());
    ASSERT_EQ(metadata->keyframes.size(), 12);
    EXPECT_EQ(metadata->keyframes[0].filename, QStringLiteral("keyframe_01.jpg"));
    // The path is relative to the workspace, unlike the filename, which is relative to the
    // keyframes folder.
    EXPECT_EQ(metadata->keyframes[0].imagePath, QStringLiteral("asset_summaries/fcp_media/0A1B_summary_dir/keyframes/keyframe_01.jpg"));
    EXPECT_EQ(metadata->keyframes[11].index, 12);
    EXPECT_EQ(metadata->keyframes[11].description, QString());

    // An empty list still replaces the whole folder: only its metadata, listing nothing, stays.
    SP::writeAssetAnalysis(record, scratch.path(), "md5text", QStringLiteral("Fine"), QList<FCPClientVideoKeyframe>());
    EXPECT_EQ(QDir(folder + "/keyframes").entryList(QDir::Files), QStringList{"keyframe_metadata.json"});
    // Compared as parsed JSON, so the spacing of the file does not matter.
    EXPECT_EQ(nlohmann::json::parse(fileBytes(folder + "/keyframes/keyframe_metadata.json").toStdString()),
              nlohmann::json({{"keyframes", nlohmann::json::array()}}));

    // A failed rewrite leaves no stamp beside the new summary and the old keyframes.
    QFile::remove(media);
    try {
        SP::writeAssetAnalysis(record, scratch.path(), "newer", QStringLiteral("Changed"), std::nullopt);
        FAIL() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.code(), 7);
        EXPECT_EQ(error.description(), "Final Cut original media file not found. Tried: " + media);
    }
    // The earlier successful write had left the stamp "md5text" here. It must be gone before the
    // media file is looked for, since that step throws; otherwise the new text would pass as the
    // summary of the old content.
    EXPECT_FALSE(QFileInfo::exists(folder + "/source_content_md5.txt"));

    // The source's fingerprint comes before the keyframes: keyframes that cannot be written
    // leave it beside the new summary, still without a stamp.
    writeBytes(media, "movie bytes, edited");
    // JSON has no number for NaN, so a frame with this time fails while the keyframes are being
    // written, after the summary and fingerprint are in place.
    const QList<FCPClientVideoKeyframe> unwritable{{QByteArray("jpeg"), std::nan(""), 640, 360}};
    EXPECT_ANY_THROW(SP::writeAssetAnalysis(record, scratch.path(), "edited", QStringLiteral("Edited"), unwritable));
    EXPECT_EQ(fileBytes(folder + "/summary.txt"), QByteArray("Edited\n"));
    EXPECT_EQ(AssetFingerprints::decode(fileBytes(folder + "/source_fingerprint.json")).contentMD5, QStringLiteral("edited"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/source_content_md5.txt"));

    try {
        // Trimming leaves nothing of this text, and an empty summary is an error instead of a file
        // that would later be judged incomplete.
        SP::writeAssetAnalysis(record, scratch.path(), "md5", QStringLiteral("\n \n"), std::nullopt);
        FAIL() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Semantic summary was empty."));
    }
}

} // namespace
