/*
 * Checks how a workspace's media manifest, its summary folders and an event policy combine into
 * sorted analysis rows. The fixture writes one small source file and builds records that point to
 * it; a test adds summary files where needed, saves the manifest and asks SP::assetAnalysisItems
 * for the rows. Files must be in place before that call, since a row's state reflects what is on
 * disk. One test leaves the manifest out and reads an error straight from a summary file.
 */
#include "final-cut-agent/media/AssetAnalysisItems.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/Collation.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
namespace SP = quorvel::SemanticPreflight;

namespace {

class AnalysisRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Row order depends on the collation locale, so it is fixed here instead of taken from the
        // machine; TearDown releases it for later tests.
        Collation::pinLocale(QLocale(QStringLiteral("en_US")));
        writeBytes(media, "clip bytes");
    }
    void TearDown() override { Collation::unpinLocale(); }

    QString folder(const QString &id) const { return workspace + "/asset_summaries/fcp_media/" + id + "_summary_dir"; }
    // Gives an asset an up-to-date summary. The digest covers the same bytes that SetUp writes to
    // the media file, so changing one text without the other would make it disagree with the
    // source.
    void current(const QString &id) const
    {
        writeBytes(folder(id) + "/summary.txt", "Fine\n");
        writeBytes(folder(id) + "/source_content_md5.txt",
                   QCryptographicHash::hash("clip bytes", QCryptographicHash::Md5).toHex());
    }
    QuorvelFCPMediaManifestRecord record(const char *id, const char *reference) const
    {
        auto r = mediaRecord(QString::fromLatin1(id), media);
        r.reference = QString::fromLatin1(reference);
        return r;
    }

    ScratchDir scratch;
    QString workspace = scratch.path();
    QString media = scratch.filePath("clip.png");
};

// Nine records give seven rows: r7, r8 and r9 drop out, and r6 counts twice because it belongs to
// two events.
TEST_F(AnalysisRows, OneRowPerAssetAndEventWithItsState)
{
    auto analyzed = record("00a1", "r1");
    current("00a1");
    auto stale = record("00a2", "r2");
    // A blank summary with a wrong digest still counts as existing, so r2 is stale and not
    // unanalyzed.
    writeBytes(folder("00a2") + "/summary.txt", " ");
    writeBytes(folder("00a2") + "/source_content_md5.txt", "0000");
    auto retry = record("00a3", "r3");
    // The wire JSON round trip turns the manifest record into the type passed to
    // writeErrorSummary. Only the first line of the message reaches the row.
    SP::writeErrorSummary(coding::decodeJson<FCPAssetManifestRecord>(coding::encodeJson(retry, coding::JsonStyle::wire)),
                          workspace, "Upload failed\nsecond line");
    auto fresh = record("00a4", "r4");
    fresh.displayName = "  ";
    auto skippedStatus = record("00a5", "r5");
    skippedStatus.assetPreprocessingStatus = " Skipped ";
    auto twoEvents = record("00a6", "r6");
    twoEvents.libraryPath = "/L.fcpbundle";
    twoEvents.eventNames = QStringList{"Beach", "Zoo"};
    // Repeats "Beach" in another case, which must not add a third row for r6.
    twoEvents.eventName = "beach";
    auto outOfScope = record("00a7", "r7");
    outOfScope.inScope = false;
    auto missing = record("00a8", "r8");
    missing.status = "missing";
    auto noKey = record("fcp-x", "r9");
    writeManifest(workspace, {twoEvents, fresh, retry, stale, analyzed, skippedStatus, outOfScope, missing, noKey});

    QuorvelFCPEventAssetPreprocessingState policy;
    // The key is in lower case, yet it matches "/L.fcpbundle" with "Zoo". Beach has no key here
    // and keeps its normal state.
    policy.skippedEventKeys = {"library-event-name:/l.fcpbundle#zoo"};
    const auto rows = SP::assetAnalysisItems(workspace, false, policy);

    struct Expected {
        const char *path;
        const char *label;
        const char *detail;
        bool analyzed;
        bool skipped;
        std::optional<QString> event;
    };
    // Listed in sorted order, unlike the manifest above. Skipped rows also count as analyzed,
    // because they need no preprocessing.
    const Expected expected[] = {
        {"r1", "Analyzed", "Semantic summary is ready.", true, false, std::nullopt},
        {"r2", "Stale", "The summary exists, but the source changed or video keyframes are missing.", false, false, std::nullopt},
        {"r3", "Retry needed", "Upload failed", false, false, std::nullopt},
        {"r4", "Not analyzed", "No semantic summary has been written yet.", false, false, std::nullopt},
        {"r5", "Skipped", "Event marked skipped; asset preprocessing is not required.", true, true, std::nullopt},
        {"r6", "Not analyzed", "No semantic summary has been written yet.", false, false, QStringLiteral("Beach")},
        {"r6", "Skipped", "Event marked skipped; asset preprocessing is not required.", true, true, QStringLiteral("Zoo")},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(rows[i].relativePath, QString::fromLatin1(expected[i].path));
        EXPECT_EQ(rows[i].statusLabel, QString::fromLatin1(expected[i].label));
        EXPECT_EQ(rows[i].detailText, QString::fromLatin1(expected[i].detail));
        EXPECT_EQ(rows[i].isAnalyzed, expected[i].analyzed);
        EXPECT_EQ(rows[i].isSkipped, expected[i].skipped);
        EXPECT_EQ(rows[i].eventName, expected[i].event);
        EXPECT_EQ(rows[i].assetPreprocessingStatus, expected[i].skipped ? "skipped" : "required");
    }
    EXPECT_EQ(rows[3].displayName, QStringLiteral("00a4"));
    EXPECT_EQ(rows[0].summaryPath, "asset_summaries/fcp_media/00a1_summary_dir/summary.txt");
    EXPECT_FALSE(rows[3].summaryPath.has_value());
}

TEST_F(AnalysisRows, TheRecordedErrorEndsAtAnyLineBreak)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> error;
    };
    // The error line need not come first, and spaces around its text are trimmed. In the last case
    // the carriage return ends the line right after the prefix, so "boom" is on the next line and
    // no error results.
    const Case cases[] = {
        {"line feed", QStringLiteral("Error: boom\nsecond"), QStringLiteral("boom")},
        {"carriage return", QStringLiteral("Error: boom\rsecond"), QStringLiteral("boom")},
        {"carriage return line feed", QStringLiteral("x\r\nError:  boom \r\nsecond"), QStringLiteral("boom")},
        {"line separator", QStringLiteral("x\u2028Error: boom\u2029second"), QStringLiteral("boom")},
        {"nothing after the prefix", QStringLiteral("Error: \rboom"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(folder("00c1") + "/summary.txt", c.text.toUtf8());
        EXPECT_EQ(SP::recordedSummaryError(folder("00c1") + "/summary.txt"), c.error);
    }
}

TEST_F(AnalysisRows, RowsSortByPathThenEventWithoutLetterCase)
{
    auto b = record("00b1", "b");
    auto upper = record("00b2", "A");
    auto lower = record("00b3", "a");
    lower.eventNames = QStringList{"Zoo"};
    // Of the two tied paths the lower-case one is written first, so merely keeping manifest order
    // would fail.
    writeManifest(workspace, {b, lower, upper});
    const auto rows = SP::assetAnalysisItems(workspace, false, {});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].id, "00b2");  // "A" with no event sorts before "a" of Zoo
    EXPECT_EQ(rows[1].id, "00b3");
    EXPECT_EQ(rows[2].id, "00b1");
}

TEST_F(AnalysisRows, AnUnreadableManifestFailsTheCall)
{
    // Valid JSON, but the record holds only an id. The call has to throw, as an empty list would
    // look like a workspace without media.
    writeBytes(workspace + "/.quorvel/fcp_media_manifest.json", R"({"scope":"library","records":[{"id":"1"}]})");
    EXPECT_ANY_THROW(SP::assetAnalysisItems(workspace, false, {}));
}

TEST_F(AnalysisRows, TheSummaryPathNamesTheFolderTheSummaryWasFoundIn)
{
    // The id is trimmed before it names a folder, so " 00b1\n" finds 00b1_summary_dir. The
    // summaryPath stored in the record points elsewhere and must not reach the row.
    auto analyzed = record(" 00b1\n", "r1");
    analyzed.summaryPath = "somewhere/else_summary_dir";
    current("00b1");
    writeManifest(workspace, {analyzed});

    const auto rows = SP::assetAnalysisItems(workspace, false, {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].statusLabel, "Analyzed");
    EXPECT_EQ(rows[0].summaryPath, "asset_summaries/fcp_media/00b1_summary_dir/summary.txt");
}

} // namespace
