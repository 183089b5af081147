/*
 * Covers an asset's JSON form, its identity, the merging of two records, and the answers it draws
 * from a workspace's files. The coding tests send assets through the shared JSON helpers and look
 * at what is left out, kept or refused. The workspace tests add files step by step in a scratch
 * folder and ask the same asset again after each step. The order of those steps matters, because
 * each check depends on what was put there before it.
 */
#include "shared/timeline-model/AssetModel.h"

#include "platform/foundation/JsonCoding.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The key is random, so two assets made here are unequal unless a test copies the asset or its
// key.
AssetModel asset(AssetModelType type, const QString &path)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    return AssetModel::make(fields);
}

nlohmann::json encoded(const AssetModel &value)
{
    return coding::encodeValue(value);
}

// Throws coding::DecodingError when the record does not fit, which the failure cases rely on.
AssetModel decodedAsset(const nlohmann::json &json)
{
    return coding::decodeValue<AssetModel>(json);
}

TEST(AssetModelCoding, MinimalObjectReadsDefaultsAndWritesOnlyWhatIsPresent)
{
    const AssetModel read = decodedAsset(nlohmann::json::parse(R"({
        "assetKey": "0a0b0c0d-0000-4000-8000-000000000001",
        "fileURL": "file:///tmp/outside/title%20card.txt",
        "type": "text",
        "publishedRelativePath": "ignored/on/read.txt"
    })"));
    // The key is read in lower case and written back in upper case, so the stored text may change
    // while the id stays the same.
    EXPECT_EQ(read.assetKey, QUuid(QStringLiteral("0A0B0C0D-0000-4000-8000-000000000001")));
    // The URL's %20 becomes a space in the file path and returns as %20 when written.
    EXPECT_EQ(read.filePath(), QStringLiteral("/tmp/outside/title card.txt"));
    EXPECT_FALSE(read.isInternal);
    EXPECT_EQ(read.duration, 0);
    EXPECT_EQ(read.humanReadableFileName, QStringLiteral("title card.txt"));
    // The file lies outside any assets folder, so the relative path is made up from the type and
    // the name: a text goes to assets/other.
    EXPECT_EQ(read.workspaceRelativePath(), QStringLiteral("assets/other/title card.txt"));

    const nlohmann::json written = encoded(read);
    EXPECT_FALSE(written.contains("isInternal"));
    EXPECT_FALSE(written.contains("publishedRelativePath")); // not below an assets folder
    EXPECT_EQ(written.at("fileURL"), "file:///tmp/outside/title%20card.txt");
    EXPECT_EQ(written.at("assetKey"), "0A0B0C0D-0000-4000-8000-000000000001");
    // The duration is written even at its default of 0, unlike isInternal, which is left out when
    // false.
    EXPECT_EQ(written.at("duration"), 0.0);
    // Optional fields without a value are left out of the object altogether and not written as
    // null.
    for (const char *absent : {"sourceURL", "mimeType", "gcsUri", "importMethod", "metadata", "captionOverlay"})
        EXPECT_FALSE(written.contains(absent)) << absent;

    AssetModel external = read;
    // An external reference is not placed in the workspace, so the full path is returned in place
    // of a relative one.
    external.isExternalPathReference = true;
    EXPECT_EQ(external.workspaceRelativePath(), QStringLiteral("/tmp/outside/title card.txt"));
}

TEST(AssetModelCoding, RoundTripKeepsStoredFieldsAndWritesThePublishedPath)
{
    AssetModel original = asset(AssetModelType::video, QStringLiteral("/w/assets/video/clip.mp4"));
    original.isInternal = true;
    original.importMethod = AssetModel::ImportMethod::capCutDraft;
    // This size is beyond the 32-bit limit of 4294967295, and the check below makes sure that it
    // is written as an unsigned integer and not as a floating-point number.
    original.fileSize = 123456789012ULL;
    original.duration = 12.5;
    original.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("1920")}};
    original.humanReadableFileName = QString(); // a present empty name stays empty once coded
    original.intrinsicWidth = 1920;
    original.captionOverlay = AssetModel::CaptionOverlayInfo{QStringLiteral("caption_overlay"), QStringLiteral("t1"),
                                                             QUuid::createUuid(), 3.0, 1080, 1920};
    const nlohmann::json json = encoded(original);
    // The published path is the part below the assets folder: /w/assets/video/clip.mp4 gives
    // video/clip.mp4.
    EXPECT_EQ(json.at("publishedRelativePath"), "video/clip.mp4");
    EXPECT_EQ(json.at("importMethod"), "capcut_draft");
    EXPECT_TRUE(json.at("fileSize").is_number_unsigned());

    const AssetModel back = decodedAsset(json);
    EXPECT_TRUE(back.isInternal);
    EXPECT_EQ(back.importMethod, original.importMethod);
    EXPECT_EQ(back.fileSize, original.fileSize);
    EXPECT_EQ(back.metadata, original.metadata);
    EXPECT_EQ(back.captionOverlay, original.captionOverlay);
    EXPECT_EQ(back.humanReadableFileName, QString());
    EXPECT_TRUE(back.runtimeCheckpointState.finalized);
    // Encoding the decoded asset again must give the same JSON, which also covers the written
    // fields that are not compared one by one above.
    EXPECT_EQ(encoded(back), json);
}

TEST(AssetModelCoding, FailuresFailTheWholeRecord)
{
    // Each record breaks one rule and is otherwise complete, so the failure can be put down to
    // that one field. The published path is ignored on reading, yet a number in its place still
    // fails the whole record.
    const struct {
        const char *name;
        const char *json;
    } cases[] = {
        {"unknown type", R"({"assetKey":"0A0B0C0D-0000-4000-8000-000000000001","fileURL":"file:///a","type":"movie"})"},
        {"unknown import method",
         R"({"assetKey":"0A0B0C0D-0000-4000-8000-000000000001","fileURL":"file:///a","type":"video","importMethod":"Drag"})"},
        {"missing key", R"({"fileURL":"file:///a","type":"video"})"},
        {"published path of the wrong type",
         R"({"assetKey":"0A0B0C0D-0000-4000-8000-000000000001","fileURL":"file:///a","type":"video","publishedRelativePath":3})"},
        {"fractional width",
         R"({"assetKey":"0A0B0C0D-0000-4000-8000-000000000001","fileURL":"file:///a","type":"video","intrinsicWidth":1.5})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A mistake in the JSON text itself would throw the parser's own exception type and fail
        // the test, so only a refusal by the decoder passes.
        EXPECT_THROW(decodedAsset(nlohmann::json::parse(c.json)), coding::DecodingError);
    }
}

TEST(AssetModel, EqualAndHashedByKeyAlone)
{
    AssetModel a = asset(AssetModelType::video, QStringLiteral("/a.mp4"));
    AssetModel b = asset(AssetModelType::image, QStringLiteral("/b.png"));
    b.assetKey = a.assetKey;
    EXPECT_EQ(a, b);
    // Equal assets must hash alike, or Qt's hash containers could fail to find an asset under an
    // equal key.
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(AssetModel, MergedFillsWhatOnlyTheStoredRecordKnows)
{
    AssetModel fresh = asset(AssetModelType::video, QStringLiteral("/nowhere/clip.mp4"));
    // The stored record starts as a copy, so both share one key and differ only in the fields set
    // below.
    AssetModel stored = fresh;
    fresh.metadata.reset();
    stored.metadata = QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("v")}};
    stored.intrinsicWidth = 1920;
    stored.intrinsicHeight = 1080;
    stored.originalFileName = QStringLiteral("Original.MP4");
    stored.preprocessingCompleted = true;
    stored.isExternalPathReference = true;
    // The receiver is the fresh record. Width, height and original name are filled from the stored
    // one because the fresh one lacks them, while metadata and the external flag stay the
    // receiver's.
    const AssetModel merged = fresh.merged(stored);
    EXPECT_EQ(merged.intrinsicWidth, 1920);
    EXPECT_EQ(merged.intrinsicHeight, 1080);
    EXPECT_EQ(merged.originalFileName, QStringLiteral("Original.MP4"));
    EXPECT_FALSE(merged.metadata.has_value()); // the receiver's, even when it has none
    EXPECT_TRUE(merged.runtimeCheckpointState.preprocessed);
    EXPECT_FALSE(merged.isExternalPathReference);
    // Resolved on the way: both lookups done, nothing found outside a workspace.
    EXPECT_TRUE(merged.runtimeVideoRepresentationWebLookupCompleted);
    EXPECT_FALSE(merged.runtimeCheckpointState.converted); // 1920 wide without a web representation
}

// A workspace in a scratch folder with files laid out by relative path.
class AssetWorkspace : public ::testing::Test {
protected:
    QString workspace() const { return m_scratch.path() + QStringLiteral("/ws"); }
    // Opening with WriteOnly empties an existing file, so a second call for the same path replaces
    // its content. The summary test uses this to correct a fingerprint.
    QString put(const QString &relative, const QByteArray &content = QByteArrayLiteral("x")) const
    {
        const QString path = workspace() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

private:
    quorvel::testing::ScratchDir m_scratch;
};

TEST_F(AssetWorkspace, SummaryCompleteness)
{
    AssetModel video = asset(AssetModelType::video, put(QStringLiteral("assets/video/clip.MOV")));
    // With a fingerprint set, the summary counts only if its sidecar file holds the same value.
    // The files are added one by one, and the answer stays false until the last one fits.
    video.workspaceContentMD5 = QStringLiteral("abc123");
    EXPECT_FALSE(video.hasCompleteWorkspaceSummary());
    put(QStringLiteral("asset_summaries/video/clip.MOV_summary_dir/summary.txt"));
    EXPECT_FALSE(video.hasCompleteWorkspaceSummary()) << "a video also needs its keyframe index";
    put(QStringLiteral("asset_summaries/video/clip.MOV_summary_dir/keyframes/keyframe_metadata.json"));
    EXPECT_FALSE(video.hasCompleteWorkspaceSummary()) << "the fingerprint sidecar is missing";
    // The content ends in a line feed, as the accepted one below does too, so the letter case is
    // the only difference that can cause the refusal.
    put(QStringLiteral("asset_summaries/video/clip.MOV_summary_dir/source_content_md5.txt"), "ABC123\n");
    EXPECT_FALSE(video.hasCompleteWorkspaceSummary()) << "letter case matters";
    put(QStringLiteral("asset_summaries/video/clip.MOV_summary_dir/source_content_md5.txt"), "abc123\n");
    EXPECT_TRUE(video.hasCompleteWorkspaceSummary());
    // Without a fingerprint on the asset there is nothing to compare, and the summary files alone
    // are enough.
    video.workspaceContentMD5 = QString();
    EXPECT_TRUE(video.hasCompleteWorkspaceSummary());

    // A caption in the workspace needs no summary files. For the one outside, the
    // preprocessingCompleted flag alone changes the answer.
    const AssetModel caption = asset(AssetModelType::caption, put(QStringLiteral("assets/other/c.json")));
    EXPECT_TRUE(caption.hasCompleteWorkspaceSummary());
    AssetModel outside = asset(AssetModelType::caption, QStringLiteral("/elsewhere/c.json"));
    EXPECT_FALSE(outside.hasCompleteWorkspaceSummary());
    outside.preprocessingCompleted = true;
    EXPECT_TRUE(outside.hasCompleteWorkspaceSummary());
}

TEST_F(AssetWorkspace, PlantedFingerprintSidecarIsNeverFollowedIntoAFifo)
{
    AssetModel image = asset(AssetModelType::image, put(QStringLiteral("assets/image/a.png")));
    image.workspaceContentMD5 = QStringLiteral("abc");
    // An image needs no keyframe index, so with the summary in place only the sidecar is left to
    // decide.
    put(QStringLiteral("asset_summaries/image/a.png_summary_dir/summary.txt"));
    const QString sidecar = workspace() + QStringLiteral("/asset_summaries/image/a.png_summary_dir/source_content_md5.txt");
    // Opening a FIFO for reading normally blocks until somebody writes to it, and nobody does
    // here. A check that simply opened the sidecar would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
    EXPECT_FALSE(image.hasCompleteWorkspaceSummary()); // returns at once instead of blocking on the FIFO
}

TEST_F(AssetWorkspace, RepresentationLookupOrder)
{
    const AssetModel video = asset(AssetModelType::video, put(QStringLiteral("assets/video/clip.MOV")));
    const QString folder = QStringLiteral("asset_proxies/video/clip.MOV_proxy_dir/");
    EXPECT_EQ(video.webRepresentationURL(), std::nullopt);
    // Files are added from the lowest rank to the highest, so each new one has to take over from
    // the last: mkv, webm, mp4, then mov. The hidden mp4 would already outrank the mkv if it
    // counted.
    put(folder + QStringLiteral("web_764.mkv"));
    put(folder + QStringLiteral(".web_764.mp4")); // hidden entries never count
    EXPECT_EQ(video.webRepresentationURL()->fileName(), QStringLiteral("web_764.mkv"));
    put(folder + QStringLiteral("web_764.webm"));
    EXPECT_EQ(video.webRepresentationURL()->fileName(), QStringLiteral("web_764.webm"));
    put(folder + QStringLiteral("web_764.mp4"));
    EXPECT_EQ(video.webRepresentationURL()->fileName(), QStringLiteral("web_764.mp4"));
    // The video is named clip.MOV and the proxy ends in .mov, so the extension is matched without
    // regard to letter case.
    put(folder + QStringLiteral("web_764.mov"));
    EXPECT_EQ(video.webRepresentationURL()->fileName(), QStringLiteral("web_764.mov")) << "the file's own extension first";
}

} // namespace
