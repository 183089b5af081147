/*
 * Checks how the Final Cut broker turns a manifest row into a preview image, and how it opens an
 * asset in another application. The plain tests call single steps of the thumbnail service with
 * made-up paths and create no files. The fixture tests prepare real media in scratch folders; all
 * but the animated-image one then write a manifest naming that media and send requests through the
 * broker. That order matters, because a reply depends on the manifest, the source file and the
 * cache folder as they are on disk at the moment of the call.
 */
#include "final-cut-agent/broker/FinalCutBrokerAssetThumbnailService.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/process/ChildProcess.h"
#include "shared/protocol/FCPContextRequests.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <utime.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Broker = QuorvelFinalCutAgentBrokerService;
using Thumbnails = FinalCutBrokerAssetThumbnailService;
using ThumbnailReply = QuorvelFinalCutAssetThumbnailReply;
using Outcome = ThumbnailReply::Outcome;

// Builds a row that passes the status and scope checks, so a test can spoil one field and know
// which rule refused it. The display name is derived from the id, which is why the decode failures
// below speak of "Clip broken" and "Clip huge".
QuorvelFCPMediaManifestRecord record(const QString &id, const QString &kind, const QString &resolvedPath)
{
    QuorvelFCPMediaManifestRecord result;
    result.id = id;
    result.displayName = QStringLiteral("Clip ") + id;
    result.resolvedPath = resolvedPath;
    result.kind = kind;
    result.inScope = true;
    result.status = QStringLiteral("ready");
    result.fingerprint = QStringLiteral("fp-1");
    return result;
}

class AssetThumbnails : public ::testing::Test {
protected:
    // Each test starts with a workspace that has its metadata file but no manifest. The picture is
    // 3:2, so the expected preview heights follow from the requested width. A failed save is fatal
    // here, and the test body is then not run.
    void SetUp() override
    {
        const auto metadata = QuorvelFinalCutWorkspaceMetadata::makeNew(QStringLiteral("/Volumes/Media/Trip.fcpbundle"),
                                                                        std::nullopt, QDateTime::currentDateTimeUtc());
        QuorvelFinalCutWorkspaceService::writeMetadata(metadata, workspace.filePath(QStringLiteral("workspace.json")));
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(media.filePath("still.png")));
    }

    // Call this before the first request of a test. The state names the same scratch folder it is
    // written into.
    void writeManifest(QList<QuorvelFCPMediaManifestRecord> records)
    {
        QuorvelFCPMediaManifestState state;
        state.workspacePath = workspace.path();
        state.scope = QStringLiteral("library");
        state.updatedAt = QStringLiteral("2025-03-07T14:05:09Z");
        state.records = std::move(records);
        MediaManifestFile::write(workspace.path(), state);
    }

    // Leaving out the size sends no size at all, which is a different request from sending zero,
    // although both end up at the default of 320.
    ThumbnailReply thumbnail(const QString &id, std::optional<qint64> size = std::nullopt)
    {
        return Broker::assetThumbnail(FCPAssetThumbnailRequest{workspace.path(), id, size});
    }

    // Source media is kept apart from the workspace, so the media folder can also play the part of
    // an existing folder that is not a workspace.
    ScratchDir workspace;
    ScratchDir media;
};

} // namespace

// Absent, zero and negative sizes mean "use the default", 320, and are not pulled up to the
// minimum. Positive sizes are held between 128 and 640: 50 becomes 128, 1000 becomes 640 and 200
// passes unchanged.
TEST(AssetThumbnailSteps, PreviewSizesAreClamped)
{
    const struct {
        const char *name;
        std::optional<qint64> requested;
        int expected;
    } cases[] = {{"absent", std::nullopt, 320}, {"zero", 0, 320}, {"negative", -5, 320},
                 {"small", 50, 128},            {"large", 1000, 640}, {"in range", 200, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thumbnails::previewSize(c.requested), c.expected);
    }
}

// The order of the list is the order of preference. A 10 second clip gives 5.0 first, then 0.1 and
// 0.0 as fallbacks; with no known duration there is no middle, so the list begins at 0.1.
TEST(AssetThumbnailSteps, VideoFrameTimesTryTheMiddleThenTheStart)
{
    EXPECT_EQ(Thumbnails::videoFrameTimes(10.0), (QList<double>{5.0, 0.1, 0.0}));
    EXPECT_EQ(Thumbnails::videoFrameTimes(std::nullopt), (QList<double>{0.1, 0.0}));
    // A clip shorter than a millisecond has one frame to try.
    EXPECT_EQ(Thumbnails::videoFrameTimes(0.0005), (QList<double>{0.0}));
}

TEST(AssetThumbnailSteps, SourcesFollowTheKind)
{
    // The kind is matched after trimming and without regard to case, so " VIDEO\n" is still a
    // video.
    auto video = record("v1", " VIDEO\n", "/media/a.mov");
    // This proxy file does not exist, so the choice must fall back to the resolved path. That path
    // is not created by the test either: a missing resolved file is not refused at this step but
    // later, as the "missing file" case further down shows.
    video.preprocessingResolvedPath = "/missing/proxy.mp4";
    auto resolution = Thumbnails::thumbnailSource(video);
    ASSERT_TRUE(resolution.source);
    EXPECT_EQ(resolution.source->representationToken, "resolved");
    EXPECT_EQ(resolution.source->imageKind, Thumbnails::EncodedImageKind::jpeg);

    // The kind is judged before the path, so audio is unsupported even with a path present. A path
    // of spaces counts as no path, and "sticker" is handled as an image.
    const struct {
        const char *name;
        QString kind;
        QString resolvedPath;
        Outcome outcome;
        QString statusText;
    } failures[] = {
        {"audio", "audio", "/media/a.wav", Outcome::unsupported, "No preview is available for audio."},
        {"blank kind", " ", "/media/a", Outcome::unsupported, "No preview is available for this asset type."},
        {"video without path", "video", " ", Outcome::missingSource, "Video preview source is missing from the manifest."},
        {"image without path", "sticker", "", Outcome::missingSource, "Image preview source is missing from the manifest."},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        const auto failed = Thumbnails::thumbnailSource(record("x", c.kind, c.resolvedPath));
        EXPECT_FALSE(failed.source);
        // Comparing the whole reply also proves that a refusal carries no image data, type,
        // dimensions or cache key.
        EXPECT_EQ(failed.failure, (ThumbnailReply{false, c.outcome, c.statusText, {}, {}, {}, {}, {}}));
    }
}

TEST(AssetThumbnailSteps, CacheKeysNameOnlyFilesInTheCache)
{
    const Thumbnails::ThumbnailSource source{"/media/a.png", "resolved", Thumbnails::EncodedImageKind::png};
    // The id comes from the manifest and becomes part of a file name, so its dots and slashes must
    // be replaced. "../../etc/x" has six such characters in front and one slash inside, giving
    // "______etc_x".
    const QString key = Thumbnails::cacheKey(record("../../etc/x", "image", "/media/a.png"), source, 200, "stamp");
    EXPECT_TRUE(key.startsWith("______etc_x-")) << key.toStdString();
    EXPECT_TRUE(key.endsWith("-200"));
    EXPECT_FALSE(key.contains('/'));
    // 11 characters of cleaned id, a dash, 32 characters, and "-200" make 48 in all.
    EXPECT_EQ(key.size(), QString("______etc_x").size() + 1 + 32 + 4);
}

TEST_F(AssetThumbnails, StillImageIsDrawnOnceThenServedFromTheCache)
{
    writeManifest({record("img-1", "image", media.filePath("still.png"))});
    const ThumbnailReply first = thumbnail("img-1", 200);
    ASSERT_TRUE(first.success) << first.statusText.toStdString();
    EXPECT_EQ(first.statusText, "Preview ready.");
    EXPECT_EQ(first.mimeType, "image/png");
    EXPECT_EQ(first.pixelWidth, 200);
    // 1200 by 800 scaled to a width of 200 gives 800 * 200 / 1200 = 133.3, kept as 133.
    EXPECT_EQ(first.pixelHeight, 133);
    ASSERT_TRUE(first.cacheKey->endsWith("-200"));
    // The cache lives inside the workspace, and the key from the reply is the file's base name. A
    // change to the folder or the naming has to be made here too.
    const QString cacheFile = workspace.filePath(".quorvel/fcp_thumbnail_cache/" + *first.cacheKey + ".png");
    ASSERT_TRUE(QFile::exists(cacheFile));

    const ThumbnailReply second = thumbnail("img-1", 200);
    EXPECT_EQ(second, first);

    // A damaged cache file is drawn again and replaced.
    QFile damaged(cacheFile);
    // Opening for writing empties the file, so nothing of the old PNG is left. It must be closed
    // before the next request, or the text could still sit in the buffer.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not an image");
    damaged.close();
    EXPECT_EQ(thumbnail("img-1", 200), first);

    // Anything that changes the picture changes the key.
    EXPECT_NE(thumbnail("img-1", 300).cacheKey, first.cacheKey);
    // Sets the access and modification times to one million seconds after the epoch and leaves the
    // pixels alone. The new key therefore comes from the file's time, not from its content or the
    // unchanged manifest row.
    const utimbuf times{1'000'000, 1'000'000};
    ::utime(QFile::encodeName(media.filePath("still.png")).constData(), &times);
    EXPECT_NE(thumbnail("img-1", 200).cacheKey, first.cacheKey);
}

TEST_F(AssetThumbnails, VideoFrameIsBoundedAtDecodeTime)
{
    // Makes a two second 1280x720 clip from a generated pattern, so no sample media is needed.
    // Errors go to the test's own output, where a failed run can be read.
    auto ffmpeg = ChildProcess::spawn({.program = "ffmpeg",
                                       .arguments = {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=2",
                                                     "-pix_fmt", "yuv420p", media.filePath("clip.mp4")},
                                       .standardOutput = StdioMode::null,
                                       .standardError = StdioMode::inherit});
    // The clip is complete once ffmpeg has exited, so wait for that before any request reads it.
    ASSERT_TRUE(ffmpeg->waitForExit(std::chrono::seconds(60))->succeeded());
    writeManifest({record("vid-1", "video", media.filePath("clip.mp4"))});
    // 5000 is clamped to 640, and the 16:9 frame then gets a height of 720 * 640 / 1280 = 360.
    const ThumbnailReply reply = thumbnail("vid-1", 5000);
    ASSERT_TRUE(reply.success) << reply.statusText.toStdString();
    EXPECT_EQ(reply.mimeType, "image/jpeg");
    EXPECT_EQ(reply.pixelWidth, 640);
    EXPECT_EQ(reply.pixelHeight, 360);
    // Reads the size from the encoded bytes themselves, so the reported dimensions cannot drift
    // from the image that is sent.
    EXPECT_EQ(Thumbnails::imagePixelSize(*reply.imageData), QSize(640, 360));
}

TEST_F(AssetThumbnails, RefusalsSayWhy)
{
    auto notReady = record("not-ready", "image", media.filePath("still.png"));
    // The file behind both spoiled rows exists, so the refusal can come only from the status or
    // the scope. Both cases share one message.
    notReady.status = "missing";
    auto outOfScope = record("out-of-scope", "image", media.filePath("still.png"));
    outOfScope.inScope = false;
    // A still past the bound of what is read whole (sparse: nothing is written).
    QFile huge(media.filePath("huge.png"));
    // One byte past the limit is the smallest size that must be refused.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(Thumbnails::maximumStillImageBytes + 1));
    huge.close();
    // "/dev/zero" exists but is not a regular file, and reading it would never end, so it has to
    // be refused as a source. "broken" points at the workspace's JSON file, which can be read but
    // not decoded as an image.
    writeManifest({notReady, outOfScope, record("gone", "image", media.filePath("gone.png")),
                   record("device", "image", "/dev/zero"), record("broken", "image", workspace.filePath("workspace.json")),
                   record("huge", "image", huge.fileName())});
    const struct {
        const char *name;
        QString workspacePath;
        QString assetID;
        Outcome outcome;
        QString statusText;
        QString logged; // the warning the refusal leaves in the log, when it leaves one
    } cases[] = {
        {"blank workspace", " \n", "gone", Outcome::invalidRequest, "workspacePath is required."},
        {"blank asset", workspace.path(), " ", Outcome::invalidRequest, "assetID is required."},
        {"unknown asset", workspace.path(), "nope", Outcome::notFound,
         "Asset preview was not found in the Final Cut media manifest."},
        {"not ready", workspace.path(), "not-ready", Outcome::notFound, "Asset preview is not available for this asset scope."},
        {"out of scope", workspace.path(), "out-of-scope", Outcome::notFound,
         "Asset preview is not available for this asset scope."},
        {"missing file", workspace.path(), "gone", Outcome::missingSource, "Asset preview source is missing: gone.png"},
        {"a device is no source", workspace.path(), "device", Outcome::missingSource, "Asset preview source is missing: zero"},
        {"undecodable", workspace.path(), "broken", Outcome::decodeFailed, "Could not decode a preview frame for Clip broken."},
        {"a still past the bound", workspace.path(), "huge", Outcome::decodeFailed, "Could not decode a preview frame for Clip huge.",
         "The still image " + huge.fileName() + " has no preview: its file is larger than 256 MiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the request by hand because the workspace path varies between cases, which the
        // fixture's helper does not allow.
        const ThumbnailReply reply = Broker::assetThumbnail(FCPAssetThumbnailRequest{c.workspacePath, c.assetID, std::nullopt});
        EXPECT_EQ(reply, (ThumbnailReply{false, c.outcome, c.statusText, {}, {}, {}, {}, {}}));
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(loggedText().contains(c.logged)) << loggedText().toStdString();
        }
    }
    // This folder exists but holds no workspace metadata. The wording of the refusal is left open;
    // it must just not be empty.
    const ThumbnailReply noWorkspace = Broker::assetThumbnail(FCPAssetThumbnailRequest{media.path(), "gone", std::nullopt});
    EXPECT_EQ(noWorkspace.outcome, Outcome::invalidRequest);
    EXPECT_FALSE(noWorkspace.statusText.isEmpty());
}

TEST_F(AssetThumbnails, AssetsOpenOnlyWithTheNamedApplication)
{
    // A PNG listed as a video is enough here, because opening needs an existing file and does not
    // decode it.
    auto outOfScope = record("clip", "video", media.filePath("still.png"));
    outOfScope.inScope = false;
    outOfScope.status = "missing";
    writeManifest({outOfScope, record("gone", "video", media.filePath("gone.mov")), record("blank", "video", " ")});
    const QString player = "com.example.QuorvelTestPlayer";
    // The default repeats the identifier as a literal because a default argument may not use the
    // local variable player.
    const auto open = [&](const QString &id, const QString &application = "com.example.QuorvelTestPlayer") {
        return Broker::openAssetInExternalApp(workspace.path(), id, application);
    };

    // No such application here: the identifier is named and nothing else is tried.
    EXPECT_EQ(open("clip"), (WorkspaceFileActionResult{false, "Could not find an app with bundle id " + player + " on this Mac."}));

    // The application is registered only now, since the expectation above depends on it being
    // unknown. The entry's file name is the identifier plus ".desktop".
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(applications);
    QFile entry(applications + "/" + player + ".desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // /bin/true exits at once with success, so nothing appears on screen; %f is where the launcher
    // puts the media path.
    entry.write("[Desktop Entry]\nType=Application\nName=Test Player\nExec=/bin/true %f\n");
    entry.close();

    const struct {
        const char *name;
        QString assetID;
        QString application;
        WorkspaceFileActionResult expected;
    } cases[] = {
        // Status and scope do not matter for opening.
        {"opens whatever its scope", "clip", player, {true, std::nullopt}},
        {"blank identifier", "clip", " ", {false, "appBundleIdentifier is required."}},
        {"unknown asset", "nope", player, {false, "This asset was not found in the Final Cut media manifest."}},
        {"no media path", "blank", player, {false, "This asset has no resolved source media path in the manifest."}},
        {"media gone", "gone", player, {false, "The source media file is missing: gone.mov"}},
        {"an identifier is never a path", "clip", "../" + player, {false, "Could not find an app with bundle id ../" + player + " on this Mac."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case the application is registered by now, yet "../" in front of its
        // identifier must still end in "not found", with the identifier repeated as given.
        EXPECT_EQ(open(c.assetID, c.application), c.expected);
    }
}

TEST_F(AssetThumbnails, AnimatedImagesAreDrawnFromTheirMiddleFrame)
{
    // Five frames of growing brightness: frame 2 is the middle one.
    auto ffmpeg = ChildProcess::spawn({.program = "ffmpeg",
                                       .arguments = {"-v", "error", "-f", "lavfi", "-i", "color=c=black:size=64x64:rate=5:duration=1",
                                                     "-vf", "geq=lum='N*50':cb=128:cr=128", "-frames:v", "5", media.filePath("steps.gif")},
                                       .standardOutput = StdioMode::null,
                                       .standardError = StdioMode::inherit});
    ASSERT_TRUE(ffmpeg->waitForExit(std::chrono::seconds(60))->succeeded());
    // Calls the drawing step directly, so neither a manifest nor the cache is involved.
    const auto frame = Thumbnails::stillImageThumbnail(media.filePath("steps.gif"), 128);
    ASSERT_TRUE(frame);
    // The bound of 128 is an upper limit: a 64 pixel image is not enlarged to reach it.
    EXPECT_EQ(frame->size(), QSize(64, 64));
    // The frames have brightness 0, 50, 100, 150 and 200, so frame 2 is about 100. A tolerance of
    // 12 absorbs the rounding of colour conversion and the GIF palette, yet still tells it from
    // its neighbours at 50 and 150.
    EXPECT_NEAR(qGray(frame->pixel(32, 32)), 100, 12);
}
