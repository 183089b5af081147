/*
 * Checks how asset summaries and keyframe images are laid out below a workspace's asset_summaries
 * folder, and which paths are refused. The fixture builds asset models and keyframe payloads;
 * tests pass them to the service, then read the files back from disk rather than trust the
 * returned paths alone. The direct write reports a refusal by throwing, which errorOf() turns into
 * text, while the detached one logs it and returns no value. Refusal tests also check that nothing
 * was created or changed.
 */
#include "Quorvel/editor/services/project-manager/WorkspaceAssetSummaryService.h"

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <nlohmann/json.hpp>

using namespace quorvel;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::runTask;
using quorvel::testing::ScratchDir;
using Service = WorkspaceAssetSummaryService;

namespace {

class WorkspaceAssetSummaryTest : public ProjectManagerFixture {
protected:
    QString ws() const { return m_workspace.path(); }
    QString at(const QString &relative) const { return m_workspace.filePath(relative); }
    // Builds a new model on each call, always with the same fingerprint. Calls with the same path
    // lead to the same summary folder, so a test can write with one model and check with another.
    AssetModel clip(const QString &relative = QStringLiteral("assets/video/clip.mp4")) const
    {
        AssetModel made = asset(at(relative));
        made.workspaceContentMD5 = QStringLiteral("abc123");
        return made;
    }
    // Marks the path as lying outside the workspace's assets, so the service derives the summary
    // location from the absolute path.
    static AssetModel external(const QString &path)
    {
        AssetModel made = asset(path);
        made.isExternalPathReference = true;
        return made;
    }
    // Leaving out the extension keeps it unset, which is a different input from blank text; both
    // are tested below.
    static Service::KeyframePayload frame(const QByteArray &bytes, std::optional<QString> extension = std::nullopt)
    {
        Service::KeyframePayload payload;
        payload.imageData = bytes;
        payload.imageFileExtension = std::move(extension);
        return payload;
    }
    // Returns the message of a summary error, or "no error" when the call succeeds, which matches
    // none of the expected texts. Exceptions of other types pass through and fail the test.
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Service::WorkspaceAssetSummaryError &error) {
            return error.description();
        }
        return QStringLiteral("no error");
    }

private:
    // GoogleTest builds a new fixture for each test, so each one starts with its own workspace.
    ScratchDir m_workspace;
};

} // namespace

TEST_F(WorkspaceAssetSummaryTest, APreprocessingResultBecomesTheAgentsSummaryFolder)
{
    writeFile(at(QStringLiteral("assets/video/clip.mp4")), "video");
    AssetPreprocessingResult result;
    result.summary = QStringLiteral("A beach at dusk.");
    QList<AssetKeyframe> keyframes;
    // Gives the times 0, 0.5 and 1 second and the bytes "jpg0", "jpg1" and "jpg2", so a swapped or
    // misnumbered image shows up in the checks below.
    for (int index = 0; index < 3; ++index)
        keyframes.append({0.5 * index, QStringLiteral("frame %1").arg(index), QByteArray("jpg") + QByteArray::number(index)});
    result.keyframes = keyframes;

    const auto written = runTask(Service::writeSummaryDetached(ws(), clip(), result, std::nullopt));

    // The leading "assets/" is dropped and "_summary_dir" is added to the full file name, so
    // assets/video/clip.mp4 becomes video/clip.mp4_summary_dir.
    const QString folder = at(QStringLiteral("asset_summaries/video/clip.mp4_summary_dir"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->summaryDirectory, folder);
    EXPECT_EQ(written->summaryFile, folder + QStringLiteral("/summary.txt"));
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/summary.txt")), "A beach at dusk.");
    EXPECT_EQ(written->keyframeFiles, (QList<QString>{folder + QStringLiteral("/keyframes/keyframes0.jpg"),
                                                      folder + QStringLiteral("/keyframes/keyframes1.jpg"),
                                                      folder + QStringLiteral("/keyframes/keyframes2.jpg")}));
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/keyframes/keyframes2.jpg")), "jpg2");
    // The asset's fingerprint is stored beside the summary and records which content the summary
    // was made from.
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/source_content_md5.txt")), "abc123");

    const nlohmann::json index = nlohmann::json::parse(quorvel::testing::fileBytes(folder + QStringLiteral("/keyframes/keyframe_metadata.json")).toStdString());
    // Asserted before the loop, because at() throws for a position that is not there.
    ASSERT_EQ(index.at("keyframes").size(), 3u);
    for (int position = 0; position < 3; ++position) {
        const nlohmann::json &entry = index.at("keyframes").at(position);
        EXPECT_EQ(entry.at("index"), position);
        EXPECT_EQ(entry.at("filename"), "keyframes" + std::to_string(position) + ".jpg");
        EXPECT_DOUBLE_EQ(entry.at("timestamp_seconds").get<double>(), 0.5 * position);
        // The keyframes were given a time, a text and bytes but no dimensions, and the index
        // leaves the keys out instead of writing empty values.
        EXPECT_FALSE(entry.contains("width"));
        EXPECT_FALSE(entry.contains("height"));
    }
    // Keys sorted: "description" leads every entry.
    EXPECT_LT(quorvel::testing::fileBytes(folder + QStringLiteral("/keyframes/keyframe_metadata.json")).indexOf("\"description\""),
              quorvel::testing::fileBytes(folder + QStringLiteral("/keyframes/keyframe_metadata.json")).indexOf("\"filename\""));
    // A freshly built model finds the summary complete, so the answer comes from what is on disk
    // and not from the object used for writing.
    EXPECT_TRUE(clip().hasCompleteWorkspaceSummary());
}

TEST_F(WorkspaceAssetSummaryTest, AWriteLeavesWhatItIsNotGiven)
{
    const QString folder = at(QStringLiteral("asset_summaries/video/clip.mp4_summary_dir"));
    // Sets up a full folder, with summary, fingerprint and three images, for the second write to
    // change in part.
    Service::writeSummary(ws(), clip(), QStringLiteral("old summary"), {frame("a"), frame("b"), frame("c")});

    // Without a fingerprint the write has nothing to store, so the earlier "abc123" must survive.
    AssetModel unfingerprinted = clip();
    unfingerprinted.workspaceContentMD5.reset();
    // Resetting the bytes makes this a keyframe with no image at all, as opposed to one with an
    // empty image.
    Service::KeyframePayload imageless = frame({});
    imageless.imageData.reset();
    // The extension arrives with spaces and a newline and is trimmed, giving keyframes0.webp.
    const auto result = Service::writeSummary(ws(), unfingerprinted, std::nullopt, {frame("x", QStringLiteral("  webp\n")), imageless});

    // The result names what this call wrote: summary.txt still exists from the first write but is
    // not reported.
    EXPECT_FALSE(result.summaryFile);
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/summary.txt")), "old summary");
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/source_content_md5.txt")), "abc123");
    // The keyframes folder is replaced whole: no image of the earlier three is left.
    EXPECT_EQ(QDir(folder + QStringLiteral("/keyframes")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("keyframe_metadata.json"), QStringLiteral("keyframes0.webp")}));
    // Two keyframes give one image file but two index entries. The one without an image keeps its
    // place and gets the default name keyframes1.png.
    EXPECT_EQ(result.keyframeFiles.size(), 1);
    const nlohmann::json index = nlohmann::json::parse(quorvel::testing::fileBytes(folder + QStringLiteral("/keyframes/keyframe_metadata.json")).toStdString());
    EXPECT_EQ(index.at("keyframes").at(1).at("filename"), "keyframes1.png");

    // The fallback text stands in for a missing summary.
    Service::writeSummary(ws(), clip(), std::nullopt, {}, QStringLiteral("fallback"));
    // The folder still held "old summary", so the fallback replaces existing text as well as
    // filling a gap.
    EXPECT_EQ(quorvel::testing::fileBytes(folder + QStringLiteral("/summary.txt")), "fallback");
}

TEST_F(WorkspaceAssetSummaryTest, NothingToWriteTouchesNothing)
{
    // The path "/" is refused when there is something to write, as the next test shows. No
    // exception here means that empty input returns before the path is examined.
    const auto result = Service::writeSummary(ws(), external(QStringLiteral("/")), std::nullopt, {});
    EXPECT_FALSE(result.summaryDirectory);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("asset_summaries"))));
}

TEST_F(WorkspaceAssetSummaryTest, SummaryPathsAndRefusals)
{
    // An asset directly under assets has no subfolder, so its relative path is just the file name.
    EXPECT_EQ(Service::summaryRelativePath(clip(QStringLiteral("assets/clip.mp4"))), QStringLiteral("clip.mp4"));
    EXPECT_EQ(Service::summaryDirectory(QStringLiteral("clip.mp4"), ws()), at(QStringLiteral("asset_summaries/clip.mp4_summary_dir")));
    // An external path loses its leading slash and keeps the rest, so equal file names from
    // different folders don't collide.
    EXPECT_EQ(Service::summaryRelativePath(external(QStringLiteral("/Volumes/Media/clip.mp4"))),
              QStringLiteral("Volumes/Media/clip.mp4"));

    // The first message shows the path after its leading slash was removed. For "/" nothing is
    // left after that step, so it is refused as not relative and the message shows the original.
    const std::pair<AssetModel, QString> refusals[] = {
        {external(QStringLiteral("/media/a/../b.mov")), QStringLiteral("Path traversal attempt detected in asset path: media/a/../b.mov")},
        {external(QStringLiteral("/")), QStringLiteral("Asset path is not workspace-relative: /")},
    };
    for (const auto &[asset, text] : refusals)
        EXPECT_EQ(errorOf([&] { Service::writeSummary(ws(), asset, QStringLiteral("s"), {}); }), text);
    // summaryDirectory() checks the relative path itself, so a caller that skips
    // summaryRelativePath() is still stopped.
    EXPECT_EQ(errorOf([&] { Service::summaryDirectory(QStringLiteral("../../x"), ws()); }),
              QStringLiteral("Path traversal attempt detected in asset path: ../../x"));
    // The refusals come before any folder is created.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("asset_summaries"))));

    // A link among the summaries would lead the writes out of the workspace.
    ScratchDir outside;
    // This file sits exactly where the link would lead the keyframes of clip.mp4. A write that
    // followed the link would replace that folder whole and the file would be gone.
    writeFile(outside.filePath(QStringLiteral("video/clip.mp4_summary_dir/keyframes/mine.jpg")), "theirs");
    makeLink(at(QStringLiteral("asset_summaries")), outside.path());
    EXPECT_EQ(errorOf([&] { Service::writeSummary(ws(), clip(), QStringLiteral("s"), {frame("a")}); }),
              QStringLiteral("Path traversal attempt detected in asset path: video/clip.mp4"));
    EXPECT_EQ(quorvel::testing::fileBytes(outside.filePath(QStringLiteral("video/clip.mp4_summary_dir/keyframes/mine.jpg"))), "theirs");
}

TEST_F(WorkspaceAssetSummaryTest, ImageExtensionsAreTakenAsGivenUnlessTheyLeaveTheFolder)
{
    // Unset, blank or path-breaking extensions fall back to png, while others are kept after
    // trimming, with their case and length unchanged. ".." is accepted because it follows
    // "keyframes4.", giving the single file name "keyframes4..." and not a step up.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("keyframes4.png")},
        {QStringLiteral("   "), QStringLiteral("keyframes4.png")},
        {QStringLiteral(" jpeg\n"), QStringLiteral("keyframes4.jpeg")},
        {QStringLiteral("JPG2000"), QStringLiteral("keyframes4.JPG2000")},
        {QStringLiteral("../../x"), QStringLiteral("keyframes4.png")},
        {QStringLiteral("/x"), QStringLiteral("keyframes4.png")},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), QStringLiteral("keyframes4.png")},
        {QStringLiteral("tar.gz"), QStringLiteral("keyframes4.tar.gz")},
        {QStringLiteral(".."), QStringLiteral("keyframes4...")},
        {QStringLiteral("abcdefghijk"), QStringLiteral("keyframes4.abcdefghijk")},
    };
    for (const auto &[extension, name] : cases)
        EXPECT_EQ(Service::keyframeFileName(4, frame("x", extension)), name) << extension.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(WorkspaceAssetSummaryTest, ADetachedWriteThatFailsLogsAndAnswersNothing)
{
    // The summary text "s" matters: with nothing to write, the path "/" would not be refused and
    // there would be no failure to log.
    const auto written = runTask(Service::writeSummaryDetached(ws(), external(QStringLiteral("/")), QStringLiteral("s"), {},
                                                               std::nullopt));
    EXPECT_FALSE(written);
    // Comparing the whole list also checks that the failure is logged once, at INFO level.
    EXPECT_EQ(logMessages(QStringLiteral("INFO"), QStringLiteral("WorkspaceAssetSummaryService")),
              QStringList{QStringLiteral("[WorkspaceAssetSummaryService] ⚠️ Failed to write summary: Asset path is not "
                                         "workspace-relative: /")});
}
