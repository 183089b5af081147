/*
 * Publishes and converts generated video clips through VideoRepresentationService and checks where
 * each file ends up. Most tests take a digest of the source first, run the service task to its
 * end, then compare digests to learn which bytes were moved, re-encoded, set aside or left alone.
 * Log lines under ProxyGen and PrepConvert tell an encode from a reuse. Publishing works on a clip
 * in the workspace and its representation folder, while converting leaves its results in staging.
 * The failure tests expect the user's file to be back at its path with its bytes unchanged. The
 * last two tests cover the source record and the name and size helpers without the fixture.
 */
#include "tests/Quorvel/editor/services/media-representations/RepresentationTestSupport.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/process/FFprobeService.h"

#include "platform/foundation/CancelledError.h"
#include "tests/testkit/FileContents.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {
namespace {

namespace Service = VideoRepresentationService;

// Adds two helpers to the shared fixture, which supplies the workspace folders, the project and
// the clip makers used below.
class VideoRepresentationPublishingTest : public testing::RepresentationFixture {
protected:
    // Inspects the file on disk, so a test can check what was really encoded and not just the
    // metadata the service returned.
    static VideoMediaInfo probe(const QString &path) { return testing::runTask(Service::inspectVideo(path)); }
    // The search is not anchored, so a pattern that must cover a whole log line has to carry its
    // own ^ and $.
    static bool matches(const QString &pattern, const QString &text)
    {
        return QRegularExpression(pattern).match(text).hasMatch();
    }
};

// The first publish encodes both proxies and puts the 2K one at the clip's own path. The second
// publish then starts from that proxy and has to recognise that the work is done.
TEST_F(VideoRepresentationPublishingTest, ALargeClipIsPublishedAndASecondPublishReusesItsProxies)
{
    const QString clip = largeClip(assets() + QStringLiteral("/video/clip.mp4"), true);
    // Taken before the publish, because afterwards the clip's path holds the proxy and the
    // original bytes are found only in full_res.mp4.
    const QByteArray original = digest(clip);
    const auto watcher = std::make_shared<WorkspaceAssetWatcher>();
    // The "keep" entry is the caller's own metadata. It has to come back beside the entries the
    // service adds.
    const AssetModel asset = videoAsset(clip, QStringLiteral("Clip"), QMap<QString, QString>{{QStringLiteral("keep"), QStringLiteral("me")}});

    const Service::MaterializationResult result =
        testing::runTask(Service::publishToWorkspace(asset, project, QStringLiteral("video/clip.mp4"), watcher));

    const QString folder = representationFolder(QStringLiteral("video/clip.mp4"));
    // The canonical path does not change although its content does: the same path is probed below
    // and is now 2048 wide.
    EXPECT_EQ(result.canonicalFileURL.toLocalFile(), clip);
    EXPECT_EQ(result.fullResolutionRepresentationFileURL->toLocalFile(), folder + QStringLiteral("/full_res.mp4"));
    EXPECT_EQ(result.webRepresentationFileURL->toLocalFile(), folder + QStringLiteral("/web_764.mp4"));
    EXPECT_EQ(digest(folder + QStringLiteral("/full_res.mp4")), original);
    // The complete listing is compared, so a stray temporary or set-aside file in the folder would
    // fail the test too.
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("full_res.mp4"), QStringLiteral("representation_source.json"),
                                            QStringLiteral("web_764.mp4")}));
    const VideoMediaInfo canonical = probe(clip);
    EXPECT_EQ(canonical.displayWidth, 2048);
    // The web proxy of this 2:1 clip is 512 wide, so the number in its file name must not be read
    // as its width.
    EXPECT_EQ(probe(folder + QStringLiteral("/web_764.mp4")).displayWidth, 512);
    EXPECT_TRUE(namesIn(staging()).isEmpty()) << "nothing of the publish stays in staging";
    // The publish rewrites this path itself, so the path has to be among the suppressed ones of
    // the watcher that was passed in.
    EXPECT_TRUE(watcher->suppressedPaths().contains(clip));

    EXPECT_EQ(result.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(result.humanReadableFileName, QStringLiteral("clip.mp4"));
    EXPECT_NEAR(result.duration, 1.0, 0.1);
    // Size, dimensions and content hash all describe the file now at the canonical path, which is
    // the proxy and not the uploaded original.
    EXPECT_EQ(result.fileSize, quint64(QFileInfo(clip).size()));
    const QMap<QString, QString> &metadata = result.metadata;
    EXPECT_EQ(metadata.value(QStringLiteral("keep")), QStringLiteral("me"));
    EXPECT_EQ(metadata.value(QStringLiteral("mimeType")), QStringLiteral("video/mp4"));
    EXPECT_EQ(metadata.value(QStringLiteral("width")), QStringLiteral("2048"));
    EXPECT_EQ(metadata.value(QStringLiteral("height")), QStringLiteral("1024"));
    EXPECT_EQ(metadata.value(QStringLiteral("has_audio_track")), QStringLiteral("true"));
    EXPECT_EQ(metadata.value(QStringLiteral("fileSizeBytes")), QString::number(QFileInfo(clip).size()));
    EXPECT_EQ(metadata.value(QStringLiteral("workspace_content_md5")), QString::fromLatin1(digest(clip)));
    // These two values differ from run to run, so only their presence is checked.
    EXPECT_TRUE(metadata.contains(QStringLiteral("workspace_mtime_seconds")));
    EXPECT_TRUE(metadata.contains(QStringLiteral("workspace_quick_hash")));

    QStringList lines = testing::applicationLogMessages(QStringLiteral("ProxyGen"));
    // Stops the test here on a wrong count, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 2);
    // The in-flight count is exact, 1 while this clip encodes and 0 once it has ended. The running
    // totals and the elapsed time are matched only as digits because they depend on the run.
    EXPECT_TRUE(matches(QStringLiteral("^START file=clip\\.mp4 needsCanonical=true needsWeb=true inFlight=1 "
                                       "startedTotal=\\d+ inFlightFiles=clip\\.mp4$"),
                        lines[0]))
        << lines[0].toStdString();
    EXPECT_TRUE(matches(QStringLiteral("^END file=clip\\.mp4 status=ok elapsed=\\d+\\.\\d\\ds inFlight=0 completedTotal=\\d+$"),
                        lines[1]))
        << lines[1].toStdString();

    // Published once: the record now names the 2K file, and the full-resolution file is found
    // beside it. Both proxies verify, so nothing is encoded and nothing moves.
    const QByteArray canonicalDigest = digest(clip);
    const QByteArray webDigest = digest(folder + QStringLiteral("/web_764.mp4"));
    // Drops the START and END lines of the first publish, so the comparison below sees the second
    // one alone.
    testing::resetApplicationLog();
    const Service::MaterializationResult again =
        testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/clip.mp4")));
    // The line names full_res.mp4 and not clip.mp4: the source of the second run is the
    // full-resolution file, although the asset passed in points at the 2K file.
    EXPECT_EQ(testing::applicationLogMessages(QStringLiteral("ProxyGen")),
              QStringList{QStringLiteral("SKIP file=full_res.mp4 reason=no_proxy_needed canonical=have web=have")});
    EXPECT_EQ(digest(clip), canonicalDigest);
    EXPECT_EQ(digest(folder + QStringLiteral("/web_764.mp4")), webDigest);
    EXPECT_EQ(digest(folder + QStringLiteral("/full_res.mp4")), original);
    EXPECT_EQ(again.fullResolutionRepresentationFileURL, result.fullResolutionRepresentationFileURL);
    EXPECT_EQ(again.metadata.value(QStringLiteral("width")), QStringLiteral("2048"));
}

// Runs the same small clip through converting and then publishing. Neither may encode, move or
// change it.
TEST_F(VideoRepresentationPublishingTest, ASmallClipNeedsNoProxies)
{
    const QString clip = smallClip(assets() + QStringLiteral("/video/small.mp4"));
    const QByteArray original = digest(clip);

    // The display name has a leading space and a foreign extension on purpose. The result is
    // trimmed and ends in mp4.
    const Service::MaterializationResult converted = testing::runTask(
        Service::prepareDuringConvert(videoAsset(clip, QStringLiteral(" Holiday Clip.MOV"))));
    EXPECT_EQ(converted.canonicalFileURL.toLocalFile(), clip);
    // A proxy that was not needed is an unset optional, not a second URL to the canonical file, so
    // callers have to test before they dereference.
    EXPECT_FALSE(converted.webRepresentationFileURL);
    EXPECT_FALSE(converted.fullResolutionRepresentationFileURL);
    EXPECT_EQ(converted.humanReadableFileName, QStringLiteral("Holiday Clip.mp4"));
    EXPECT_EQ(converted.metadata.value(QStringLiteral("height")), QStringLiteral("240"));
    EXPECT_EQ(converted.fileSize, quint64(QFileInfo(clip).size()));
    // The four steps come in a fixed order: inspect, decide by policy, then leave by the fast
    // path. The fast path is the line a large clip does not log.
    const QStringList steps = testing::applicationLogMessages(QStringLiteral("PrepConvert"));
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[0], QStringLiteral("STEP=before_inspect file=small.mp4"));
    EXPECT_TRUE(matches(QStringLiteral("^STEP=after_inspect file=small\\.mp4 elapsed=\\d+\\.\\d\\ds$"), steps[1]));
    EXPECT_EQ(steps[2], QStringLiteral("STEP=after_policy file=small.mp4 requiresCanonical=false requiresWeb=false"));
    EXPECT_EQ(steps[3], QStringLiteral("STEP=fast_path_taken file=small.mp4"));
    EXPECT_TRUE(testing::applicationLogMessages(QStringLiteral("ProxyGen")).isEmpty());
    // Checks that the staging folder itself is absent, which is stricter than finding it empty.
    EXPECT_FALSE(QFileInfo::exists(staging())) << "the fast path stages nothing";

    testing::resetApplicationLog();
    const Service::MaterializationResult published =
        testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/small.mp4")));
    EXPECT_EQ(published.canonicalFileURL.toLocalFile(), clip);
    EXPECT_FALSE(published.webRepresentationFileURL);
    EXPECT_FALSE(published.fullResolutionRepresentationFileURL);
    EXPECT_EQ(digest(clip), original);
    EXPECT_EQ(published.metadata.value(QStringLiteral("width")), QStringLiteral("320"));
    EXPECT_EQ(published.metadata.value(QStringLiteral("has_audio_track")), QStringLiteral("false"));
    // The representation folder is made even when no proxy goes into it.
    EXPECT_TRUE(QFileInfo(representationFolder(QStringLiteral("video/small.mp4"))).isDir());
    // "have" also covers a proxy that is not required: this clip has neither file, yet both are
    // reported that way.
    EXPECT_EQ(testing::applicationLogMessages(QStringLiteral("ProxyGen")),
              QStringList{QStringLiteral("SKIP file=small.mp4 reason=no_proxy_needed canonical=have web=have")});
}

// The proxies are generated in staging first and moved into place afterwards. A move that fails
// halfway has to undo the earlier ones, so that the clip's path holds the original again.
TEST_F(VideoRepresentationPublishingTest, AFailedMoveRestoresTheOriginalLayout)
{
    const QString clip = largeClip(assets() + QStringLiteral("/video/clip.mp4"));
    const QByteArray original = digest(clip);
    const QString folder = representationFolder(QStringLiteral("video/clip.mp4"));
    QDir().mkpath(folder + QStringLiteral("/web_764.mp4")); // a folder where the web proxy goes

    const auto error = testing::errorOf<FileSystemError>([&] {
        testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/clip.mp4")));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FileSystemError::Kind::itemExists);
    EXPECT_EQ(digest(clip), original);
    // Only the blocking folder is left, so no full_res.mp4 from the abandoned publish remains
    // beside it.
    EXPECT_EQ(namesIn(folder), QStringList{QStringLiteral("web_764.mp4")});
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/web_764.mp4")).isDir());
    // The generated proxies stay in staging for a later attempt.
    const QStringList staged = namesIn(staging());
    // One canonical and one web proxy. The start of their names is not known here, so either may
    // sort first and the check below accepts both positions.
    ASSERT_EQ(staged.size(), 2);
    EXPECT_TRUE(staged[0].endsWith(QStringLiteral("-app-2k.mp4")) || staged[1].endsWith(QStringLiteral("-app-2k.mp4")));
}

// The requested final path differs from the clip's own path and is already taken by another file.
// The publish has to fail with both files intact.
TEST_F(VideoRepresentationPublishingTest, AnotherFileAtTheFinalPathIsNeverReplaced)
{
    // A large clip is replaced by its proxy at the final path; a small one is moved there.
    const struct {
        const char *name;
        // Selects which way the file reaches the final path, because the two ways need the same
        // protection separately.
        bool large;
    } cases[] = {{"large clip", true}, {"small clip", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = assets() + QStringLiteral("/video/upload.mp4");
        c.large ? largeClip(clip) : smallClip(clip);
        // Taken anew in each round, since both rounds use the same path with different content.
        const QByteArray original = digest(clip);
        const QString taken = testing::writeBytes(assets() + QStringLiteral("/video/taken.mp4"), "user's own file");

        const auto error = testing::taskError<FileSystemError>(
            Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/taken.mp4")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), FileSystemError::Kind::itemExists);
        EXPECT_EQ(testing::fileBytes(taken), "user's own file");
        EXPECT_EQ(digest(clip), original);
        // In the large case the original would have gone here. Finding nothing shows that the
        // failed publish left no copy of it behind.
        EXPECT_FALSE(QFileInfo::exists(representationFolder(QStringLiteral("video/taken.mp4")) +
                                       QStringLiteral("/full_res.mp4")));
    }
}

// A full_res.mp4 in the proxy folder counts as the source only when a record vouches for it.
// Without that, the clip at the final path is the source and the leftover is renamed out of the
// way.
TEST_F(VideoRepresentationPublishingTest, AStaleFullResolutionFileNeverReplacesTheUsersClip)
{
    // A "full_res" left in the proxy folder by a cancelled publish, with no record of what it was
    // made from; the user's clip at the final path is large in one case, small in the other.
    const struct {
        const char *name;
        bool largeUserClip;
    } cases[] = {{"large user clip", true}, {"small user clip", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own path and so its own representation folder: "large user clip"
        // becomes video/large-user-clip.mp4.
        const QString relative = QStringLiteral("video/") + QString::fromUtf8(c.name).replace(u' ', u'-') + ".mp4";
        const QString clip = assets() + u'/' + relative;
        c.largeUserClip ? largeClip(clip) : smallClip(clip);
        const QByteArray users = digest(clip);
        const QString folder = representationFolder(relative);
        QDir().mkpath(folder);
        // Two seconds long where the user's clip lasts one, so the duration of the result tells
        // which of the two was used as the source.
        const QString stale = testing::makeClip(folder + QStringLiteral("/full_res.mp4"), 2200, 1000, 2, 5,
                                                {QStringLiteral("-preset"), QStringLiteral("ultrafast")});
        const QByteArray staleDigest = digest(stale);

        const Service::MaterializationResult result =
            testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, relative));

        EXPECT_NEAR(result.duration, 1.0, 0.1) << "the user's clip, not the stale one, is the source";
        if (c.largeUserClip) {
            EXPECT_EQ(digest(folder + QStringLiteral("/full_res.mp4")), users);
            // The height is a second proof of the source: a 2200 by 1000 clip scaled to 2048 wide
            // would be about 930 high, not 1024.
            EXPECT_EQ(probe(clip).displayHeight, 1024);
        } else {
            // A small clip needs no full-resolution copy, so its bytes stay in place and the name
            // full_res.mp4 ends up free.
            EXPECT_EQ(digest(clip), users);
            EXPECT_FALSE(result.fullResolutionRepresentationFileURL);
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/full_res.mp4")));
        }
        // The middle part of the name is generated, so the pattern fixes only the prefix and the
        // old file name.
        const QStringList setAside = namesIn(folder).filter(QRegularExpression(QStringLiteral("^superseded-.*-full_res\\.mp4$")));
        ASSERT_EQ(setAside.size(), 1) << namesIn(folder).join(u' ').toStdString();
        EXPECT_EQ(digest(folder + u'/' + setAside[0]), staleDigest) << "the stale file is kept, never deleted";
    }
}

// The representation folder still holds proxies that are valid for the earlier clip. Publishing
// has to notice that the file at the path is a different one and not reuse them by name.
TEST_F(VideoRepresentationPublishingTest, AClipReplacedUnderItsNameGetsNewProxies)
{
    const QString clip = largeClip(assets() + QStringLiteral("/video/clip.mp4"));
    const QString folder = representationFolder(QStringLiteral("video/clip.mp4"));
    testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/clip.mp4")));
    // Remembered now because the second publish gives these files new names, after which they can
    // be recognised only by content.
    const QByteArray firstOriginal = digest(folder + QStringLiteral("/full_res.mp4"));
    const QByteArray firstWeb = digest(folder + QStringLiteral("/web_764.mp4"));

    // The user puts another, longer clip of the same name in place of the published one.
    ASSERT_TRUE(QFile::remove(clip));
    // Differs from the first clip in both length and shape, two seconds and 2200 by 1000, so old
    // and new proxies cannot be confused.
    testing::makeClip(clip, 2200, 1000, 2, 5, {QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    const QByteArray replacement = digest(clip);
    const Service::MaterializationResult result =
        testing::runTask(Service::publishToWorkspace(videoAsset(clip), project, QStringLiteral("video/clip.mp4")));

    EXPECT_NEAR(result.duration, 2.0, 0.1);
    EXPECT_EQ(digest(folder + QStringLiteral("/full_res.mp4")), replacement);
    // Scaling to 2048 wide gives 1000 * 2048 / 2200 = 930.9, and the expected height is the even
    // number below it.
    EXPECT_EQ(probe(clip).displayHeight, 930);
    EXPECT_NEAR(probe(folder + QStringLiteral("/web_764.mp4")).durationSeconds, 2.0, 0.1);
    // The earlier clip's files are set aside beside the new ones, never replaced.
    QStringList kept;
    for (const QString &name : namesIn(folder).filter(QStringLiteral("superseded-")))
        kept.append(QString::fromLatin1(digest(folder + u'/' + name)));
    // Both lists are sorted because the order of the file names says nothing about the order of
    // the digests.
    kept.sort();
    // The first canonical proxy is not expected among the kept files, since the test removed it
    // from the clip's path itself.
    QStringList expected{QString::fromLatin1(firstOriginal), QString::fromLatin1(firstWeb)};
    expected.sort();
    EXPECT_EQ(kept, expected);
}

// The ids of running processes whose command line holds `text`.
QList<qint64> processesMentioning(const QString &text)
{
    QList<qint64> found;
    // On Linux each running process has a folder in /proc named by its id. Other entries, such as
    // self, fail the number conversion and are skipped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile commandLine(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // A process that ended after the listing simply fails to open. Arguments are separated by
        // NUL bytes in this file, so the text can only be found within a single argument, as a
        // path is.
        if (commandLine.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(commandLine.readAll()).contains(text))
            found.append(pid);
    }
    return found;
}

// Cancels only once an encoder has been seen running, so the test covers stopping a live child
// process and not merely refusing to start one.
TEST_F(VideoRepresentationPublishingTest, CancellingEndsTheRunningProxyEncodeAtOnce)
{
    // Five seconds of 3840 by 2160 keep the proxy encode busy long enough to be noticed. The
    // ultrafast preset only shortens the making of this input.
    const QString clip = testing::makeClip(assets() + QStringLiteral("/video/uhd.mp4"), 3840, 2160, 5, 10,
                                           {QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    CancellationToken cancellation;
    // Set at the first sighting, which also keeps later ticks from cancelling again.
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    QTimer watch;
    // The timer fires only while this thread runs an event loop, so it works during the wait for
    // the publish and not before.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // An encoder is recognised by the staging path on its command line. Any process that names
        // that folder counts.
        if (!cancelledAt && !processesMentioning(staging()).isEmpty()) {
            cancelledAt = std::chrono::steady_clock::now();
            cancellation.cancel();
        }
    });
    watch.start(20);

    EXPECT_TRUE(testing::taskError<CancelledError>(Service::publishToWorkspace(
        videoAsset(clip), project, QStringLiteral("video/uhd.mp4"), {}, cancellation)));
    // Stays unset if the publish ended before a tick saw an encoder, in which case the checks
    // after it would prove nothing.
    ASSERT_TRUE(cancelledAt) << "the encode was seen running";
    // Polls instead of looking once, because a child process may need a moment to disappear after
    // the task has already reported the cancellation.
    EXPECT_TRUE(testing::eventually([&] { return processesMentioning(staging()).isEmpty(); }, std::chrono::seconds(1)))
        << "an encoder still runs a second after the cancel";
    EXPECT_TRUE(QFileInfo(clip).isFile());
}

// Covers two refusals, by asset type and by location. Both have to come before any file is moved.
TEST_F(VideoRepresentationPublishingTest, OnlyVideosInsideTheWorkspaceArePublished)
{
    const QString clip = testing::writeBytes(assets() + QStringLiteral("/audio/song.mp3"), "tune");
    // The file is the same for each type, so the refusal depends on the type set in the model.
    for (const AssetModelType type : {AssetModelType::audio, AssetModelType::image, AssetModelType::caption}) {
        AssetModel asset = videoAsset(clip);
        asset.type = type;
        const auto published = testing::taskError<VideoRepresentationError>(
            Service::publishToWorkspace(asset, project, QStringLiteral("audio/song.mp3")));
        ASSERT_TRUE(published);
        // Each entry point has its own code, 2003 for publishing and 2001 for converting, so
        // callers can tell them apart.
        EXPECT_EQ(published->code(), 2003);
        EXPECT_EQ(published->description(), QStringLiteral("publishToWorkspace only supports video assets."));
        const auto converted = testing::taskError<VideoRepresentationError>(Service::prepareDuringConvert(asset));
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->code(), 2001);
        EXPECT_EQ(converted->description(), QStringLiteral("prepareDuringConvert only supports video assets."));
    }
    EXPECT_EQ(testing::fileBytes(clip), "tune");
    // The type is checked before the first logged step, so a refused asset leaves no PrepConvert
    // line.
    EXPECT_TRUE(testing::applicationLogMessages(QStringLiteral("PrepConvert")).isEmpty());

    // A video of another folder, or a relative path that climbs out, is refused before any move.
    const QString outside = smallClip(scratch.filePath(QStringLiteral("outside.mp4")));
    const QString inside = smallClip(assets() + QStringLiteral("/video/in.mp4"));
    // The first case has a good relative path but a bad file, and the other two the reverse, so
    // each check is exercised alone.
    const struct {
        const char *name;
        QString file;
        QString relative;
    } cases[] = {
        {"file outside the workspace", outside, QStringLiteral("video/outside.mp4")},
        {"relative path with ..", inside, QStringLiteral("../../in.mp4")},
        {"absolute relative path", inside, inside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::taskError<VideoRepresentationError>(
            Service::publishToWorkspace(videoAsset(c.file), project, c.relative));
        ASSERT_TRUE(error);
        // One code serves both causes: a source outside the workspace and a target that would
        // leave it.
        EXPECT_EQ(error->code(), Service::outsideWorkspaceErrorCode);
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(inside));
}

// Converting has no final path yet, so its results stay in staging under generated names. The
// source is renamed there to become the full-resolution file.
TEST_F(VideoRepresentationPublishingTest, ConvertingALargeClipStagesTheProxyAndMovesTheSourceAside)
{
    const QString source = largeClip(staging() + QStringLiteral("/upload.mp4"));
    const QByteArray original = digest(source);

    const Service::MaterializationResult result = testing::runTask(
        Service::prepareDuringConvert(videoAsset(source, QStringLiteral("Holiday Clip.MOV"))));

    const QString canonical = result.canonicalFileURL.toLocalFile();
    EXPECT_EQ(QFileInfo(canonical).path(), staging());
    EXPECT_TRUE(canonical.endsWith(QStringLiteral("-app-2k.mp4")));
    ASSERT_TRUE(result.fullResolutionRepresentationFileURL);
    const QString fullResolution = result.fullResolutionRepresentationFileURL->toLocalFile();
    // Staged names end in -full-res.mp4 and -web-720.mp4, while published ones are full_res.mp4
    // and web_764.mp4. Code that looks for one form will not find the other.
    EXPECT_TRUE(fullResolution.endsWith(QStringLiteral("-full-res.mp4")));
    EXPECT_EQ(digest(fullResolution), original);
    // The source was moved and not copied, so the caller has to use the returned URL from here on.
    EXPECT_FALSE(QFileInfo::exists(source));
    ASSERT_TRUE(result.webRepresentationFileURL);
    EXPECT_TRUE(result.webRepresentationFileURL->toLocalFile().endsWith(QStringLiteral("-web-720.mp4")));
    EXPECT_EQ(result.metadata.value(QStringLiteral("width")), QStringLiteral("2048"));
    EXPECT_EQ(result.metadata.value(QStringLiteral("height")), QStringLiteral("1024"));
    EXPECT_EQ(result.humanReadableFileName, QStringLiteral("Holiday Clip.mp4"));
    EXPECT_NEAR(result.duration, 1.0, 0.1);
    const QStringList steps = testing::applicationLogMessages(QStringLiteral("PrepConvert"));
    // One line fewer than for a small clip, because the fast path is not taken.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[2], QStringLiteral("STEP=after_policy file=upload.mp4 requiresCanonical=true requiresWeb=true"));
    EXPECT_EQ(testing::applicationLogMessages(QStringLiteral("ProxyGen")).size(), 2);

    // Above the web edge but not the canonical one: the file stays the canonical file.
    const QString medium = testing::makeClip(staging() + QStringLiteral("/medium.mp4"), 640, 360, 1, 5);
    const Service::MaterializationResult webOnly = testing::runTask(Service::prepareDuringConvert(videoAsset(medium)));
    EXPECT_EQ(webOnly.canonicalFileURL.toLocalFile(), medium);
    EXPECT_FALSE(webOnly.fullResolutionRepresentationFileURL);
    ASSERT_TRUE(webOnly.webRepresentationFileURL);
    EXPECT_TRUE(webOnly.webRepresentationFileURL->toLocalFile().endsWith(QStringLiteral("-web-720.mp4")));
    EXPECT_EQ(webOnly.metadata.value(QStringLiteral("width")), QStringLiteral("640"));
    // The single match is the canonical proxy of the first conversion, which is still in staging.
    EXPECT_EQ(namesIn(staging()).filter(QStringLiteral("app-2k")).size(), 1) << "no canonical proxy for this one";
}

// A source that is a symbolic link is moved aside as the link; the file it points at, outside
// the workspace, is neither moved nor changed.
TEST_F(VideoRepresentationPublishingTest, ConvertingALinkedLargeClipMovesTheLinkAside)
{
    const QString target = largeClip(scratch.filePath(QStringLiteral("up/clip.mp4")));
    const QByteArray original = digest(target);
    const QString link = assets() + QStringLiteral("/video/link.mp4");
    // The target was written elsewhere, so the link's parent folder may not exist yet, and
    // creating a link does not make it.
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link));

    const Service::MaterializationResult result = testing::runTask(Service::prepareDuringConvert(videoAsset(link)));

    ASSERT_TRUE(result.fullResolutionRepresentationFileURL);
    const QString fullResolution = result.fullResolutionRepresentationFileURL->toLocalFile();
    EXPECT_TRUE(fullResolution.endsWith(QStringLiteral("-full-res.mp4")));
    // A copy of the content would have no link target, so this shows that the link itself was
    // moved.
    EXPECT_EQ(QFileInfo(fullResolution).symLinkTarget(), target);
    // QFileInfo::exists follows links and would also be false for a dangling one, so the kind of
    // the entry itself is asked for.
    EXPECT_EQ(FileOps::itemKind(link), FileOps::ItemKind::absent);
    EXPECT_EQ(digest(target), original);
    EXPECT_TRUE(result.canonicalFileURL.toLocalFile().endsWith(QStringLiteral("-app-2k.mp4")));
}

// Fails the last step, after the source has already been moved aside, and expects that move to be
// undone while the finished proxies are kept.
TEST_F(VideoRepresentationPublishingTest, AFailedFinalProbeReturnsTheFileOutOfStaging)
{
    const QString source = largeClip(assets() + QStringLiteral("/video/upload.mp4"));
    const QByteArray original = digest(source);
    // ffprobe as usual, except that the second look at the canonical proxy (the final probe,
    // after its verification) fails.
    const std::optional<QUrl> ffprobe = FFprobeService::executableURL();
    ASSERT_TRUE(ffprobe);
    const QString counter = scratch.filePath(QStringLiteral("probes"));
    const QString wrapper = scratch.filePath(QStringLiteral("ffprobe"));
    // A call whose arguments mention app-2k adds a line to the counter file. The first such call
    // counts 1 and goes on to the real ffprobe; the second counts 2 and exits with an error. Other
    // probes, such as the one of the source, pass straight through.
    testing::writeExecutable(wrapper, QStringLiteral("#!/bin/sh\n"
                                                     "case \"$*\" in *app-2k*)\n"
                                                     "  echo x >> '%1'\n"
                                                     "  if [ \"$(wc -l < '%1')\" -ge 2 ]; then echo 'probe refused' >&2; exit 1; fi;;\n"
                                                     "esac\n"
                                                     "exec '%2' \"$@\"\n")
                                          .arg(counter, ffprobe->toLocalFile())
                                          .toUtf8());
    // The script puts the counter path in single quotes, so a quote character inside the path
    // would end the string early.
    ASSERT_FALSE(wrapper.contains(u'\'') || counter.contains(u'\''));
    {
        testing::ScopedEnvironment path("FFPROBE_PATH", wrapper.toUtf8());
        // The location of ffprobe is cached, so the new variable has no effect until the cache is
        // dropped.
        FFprobeService::resetCacheForTesting();
        EXPECT_ANY_THROW(testing::runTask(Service::prepareDuringConvert(videoAsset(source))));
    }
    // Runs after the variable is restored at the end of the block. Otherwise later tests could
    // keep using the wrapper.
    FFprobeService::resetCacheForTesting();

    EXPECT_EQ(digest(source), original) << "the file is back where the caller's record says";
    const QStringList staged = namesIn(staging());
    EXPECT_EQ(staged.size(), 2) << "the generated proxies stay";
    // No full-resolution file in staging, together with the digest above, shows that the source
    // was moved back and not duplicated.
    EXPECT_TRUE(staged.filter(QStringLiteral("-full-res")).isEmpty());
}

// The record's time of the source is printed as printf prints it: midway between two
// microseconds it goes to the even side.
TEST(RepresentationSourceRecordTest, AMidwayModificationTimeIsRecordedOnTheEvenSide)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("source.mov"));
    FileOps::writeWorkingFile(source, QByteArrayLiteral("frames"));
    // 7,812,500 ns are 7812.5 microseconds, so the choice is between 7812 and 7813 and the even
    // one wins. A fraction of 1/128 is exact in binary, which makes this a true tie even when the
    // time is held as a double.
    const timespec times[2] = {{1'700'000'000, 7'812'500}, {1'700'000'000, 7'812'500}}; // 1/128 s
    // The first entry sets the access time and the second the modification time, which is the one
    // recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);

    Service::writeSourceRecord(folder.path(), source, std::nullopt);
    const QByteArray record = testing::fileBytes(Service::sourceRecordPath(folder.path()));
    EXPECT_TRUE(record.contains(R"("mtime":"1700000000.007812")")) << record.toStdString();
}

TEST(RepresentationResultTest, NamesAndSizes)
{
    // Only the last suffix is replaced, so archive.tar.gz keeps its .tar. The new extension may
    // come with or without its dot, spaces around the base name are dropped, and a blank name
    // falls back to "video".
    const struct {
        const char *name;
        const char *extension;
        const char *expected;
    } names[] = {
        {"Holiday Clip.MOV", "mp4", "Holiday Clip.mp4"},
        {"  Holiday Clip  .mov", ".mov", "Holiday Clip.mov"},
        {"", "mp4", "video.mp4"},
        {" \n", "mp4", "video.mp4"},
        {"archive.tar.gz", "mp4", "archive.tar.mp4"},
    };
    for (const auto &c : names)
        EXPECT_EQ(VideoRepresentationService::humanReadableFileName(QString::fromUtf8(c.name), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.expected))
            << c.name;

    // The largest 64-bit value is accepted, and one more gives no result instead of wrapping to 0.
    // A leading plus is allowed but needs digits after it. Spaces, signs below zero and fractions
    // are refused.
    const struct {
        std::optional<QString> text;
        std::optional<quint64> size;
    } sizes[] = {
        {QStringLiteral("1234"), 1234},
        {QStringLiteral("+42"), 42},
        {QStringLiteral("18446744073709551615"), 18446744073709551615ULL},
        {QStringLiteral("18446744073709551616"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QStringLiteral(" 12"), std::nullopt},
        {QStringLiteral("1.5"), std::nullopt},
        {QStringLiteral("+"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // Comparing optionals keeps "no size" apart from a size of 0, so a failed parse cannot pass as
    // zero.
    for (const auto &c : sizes)
        EXPECT_EQ(VideoRepresentationService::parseFileSize(c.text), c.size) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
} // namespace quorvel
