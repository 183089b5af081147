/*
 * Checks what an asset says about its files while the program runs: whether it can be played,
 * which proxy or sticker file it offers, and when it was captured. The fixture lays files out
 * below a ws folder, where the proxies of assets/video/clip.mp4 lie in
 * asset_proxies/video/clip.mp4_proxy_dir. An unresolved asset looks at the disk when asked;
 * resolvingRuntimeRepresentations returns a copy that keeps the outcome, and a change of file
 * makes that outcome void. The date and metadata tests at the end work on values alone or on paths
 * that are not created.
 */
#include "shared/timeline-model/AssetModel.h"

#include "platform/foundation/Iso8601.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Sets a fresh random key, the file URL and the type, and leaves the rest to AssetModel::make. The
// path need not lead to a file.
AssetModel runtimeAsset(AssetModelType type, const QString &path)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    return AssetModel::make(fields);
}

class AssetRuntime : public ::testing::Test {
protected:
    // Creates an empty file with its parent folders and returns its absolute path. The content is
    // left out because these tests depend on which files exist.
    QString put(const QString &relative) const
    {
        const QString path = m_scratch.path() + QStringLiteral("/ws/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Gives the same path as put without creating anything, for files that should be absent.
    QString ws(const QString &relative) const { return m_scratch.path() + QStringLiteral("/ws/") + relative; }

private:
    quorvel::testing::ScratchDir m_scratch;
};

TEST_F(AssetRuntime, Playability)
{
    // A width of 512 plays without a proxy and 1920 needs the web file, while 2048 is content with
    // the web file and 3840 needs both. At 1920 the full file cannot stand in for the web one. An
    // unknown size counts as playable.
    const struct {
        const char *name;
        std::optional<qint64> width, height;
        bool web, full, playable;
    } cases[] = {
        {"unknown size, nothing", std::nullopt, std::nullopt, false, false, true},
        {"500x400, nothing", 500, 400, false, false, true},
        {"512 needs no web", 512, 288, false, false, true},
        {"1920x1080, nothing", 1920, 1080, false, false, false},
        {"1920x1080, web", 1920, 1080, true, false, true},
        {"1920x1080, full only", 1920, 1080, false, true, false},
        {"2048 needs no full", 2048, 1152, true, false, true},
        {"3840x2160, web only", 3840, 2160, true, false, false},
        {"3840x2160, both", 3840, 2160, true, true, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case its own video and proxy folder, so proxies made for
        // an earlier case cannot change a later answer.
        const QString folder = QStringLiteral("assets/video/c%1.mp4").arg(index++);
        AssetModel video = runtimeAsset(AssetModelType::video, put(folder));
        video.intrinsicWidth = c.width;
        video.intrinsicHeight = c.height;
        const QString proxies = QStringLiteral("asset_proxies/video/") + QFileInfo(folder).fileName() + QStringLiteral("_proxy_dir/");
        if (c.web)
            put(proxies + QStringLiteral("web_764.mp4"));
        if (c.full)
            put(proxies + QStringLiteral("full_res.mp4"));
        EXPECT_EQ(video.hasPlayableRepresentations(), c.playable);
    }
    // These images are never created, so the answer comes from the type and the file name: a HEIC
    // is not playable as it stands, a JPEG is.
    EXPECT_FALSE(runtimeAsset(AssetModelType::image, QStringLiteral("/x/a.HEIC")).hasPlayableRepresentations());
    EXPECT_FALSE(runtimeAsset(AssetModelType::image, QStringLiteral("/x/a.HEIC")).runtimeCheckpointState.converted);
    EXPECT_TRUE(runtimeAsset(AssetModelType::image, QStringLiteral("/x/a.jpg")).hasPlayableRepresentations());
}

TEST_F(AssetRuntime, KnownAbsenceTouchesNoDiskAndGettersNeverWrite)
{
    AssetModel video = runtimeAsset(AssetModelType::video, put(QStringLiteral("assets/video/clip.mp4")));
    // The lookup has to happen before the proxy is created below, so that the copy remembers an
    // absence that is no longer true. The original, which has stored nothing, then finds the file.
    const AssetModel resolved = video.resolvingRuntimeRepresentations();
    EXPECT_TRUE(resolved.runtimeVideoRepresentationWebLookupCompleted);
    put(QStringLiteral("asset_proxies/video/clip.mp4_proxy_dir/web_764.mp4"));
    EXPECT_EQ(resolved.webRepresentationURL(), std::nullopt) << "a looked-up absence is sticky";
    EXPECT_TRUE(video.webRepresentationURL().has_value());
    EXPECT_FALSE(video.runtimeVideoRepresentationWebFileURL.has_value()) << "getters never write";

    const AssetModel moved = resolved.reconciled(QUrl::fromLocalFile(ws(QStringLiteral("assets/video/other.mp4"))));
    EXPECT_FALSE(moved.runtimeVideoRepresentationWebLookupCompleted);
    // The "." component changes the text of the path but not the file it names, so the stored
    // lookup is kept.
    const AssetModel same = resolved.reconciled(QUrl::fromLocalFile(ws(QStringLiteral("assets/./video/clip.mp4"))));
    EXPECT_TRUE(same.runtimeVideoRepresentationWebLookupCompleted);

    const AssetModel carried = runtimeAsset(AssetModelType::video, ws(QStringLiteral("assets/video/b.mp4"))).carryingRuntimeState(resolved);
    EXPECT_FALSE(carried.runtimeVideoRepresentationWebLookupCompleted) << "another file drops the stored lookups";
}

TEST_F(AssetRuntime, StickersAndStages)
{
    AssetModel sticker = runtimeAsset(AssetModelType::sticker, put(QStringLiteral("assets/sticker/s.png")));
    // The metadata names a converted file that does not exist, so playback falls back to the
    // sticker's own file.
    sticker.metadata = QMap<QString, QString>{{AssetModel::MetadataKey::stickerConvertedPath(), ws(QStringLiteral("gone.mov"))}};
    EXPECT_EQ(sticker.playbackFileURL(), sticker.fileURL);
    // An existing GIF source is preferred to the sticker's own PNG for the animation, and its
    // upper-case extension still counts.
    sticker.sourceURL = QUrl::fromLocalFile(put(QStringLiteral("src.GIF")));
    EXPECT_EQ(sticker.stickerAnimationFileURL(), sticker.sourceURL);
    EXPECT_EQ(runtimeAsset(AssetModelType::sticker, ws(QStringLiteral("missing.webp"))).stickerAnimationFileURL(), std::nullopt);

    using Stage = AssetModel::DerivedPipelineStage;
    // With no entries nothing is left to do. In the second call the first entry has one flag set
    // and the other three, so the one further behind decides, and its stage is upload.
    EXPECT_EQ(AssetModel::earliestStage({}), Stage::done);
    EXPECT_EQ(AssetModel::earliestStage({{true, false, false, false}, {true, true, true, false}}), Stage::upload);
}

TEST(AssetModelDates, CaptureDates)
{
    // The offset case shows the conversion: 07:08:09 at +0200 is 05:08:09 in GMT. A half second is
    // dropped by the whole-second text. In the key-order case creation_date wins over dateTaken
    // although its date is later, so the rank of the key decides and not the earlier date.
    const struct {
        const char *name;
        QMap<QString, QString> metadata;
        std::optional<QString> expected;
    } cases[] = {
        {"colon date read as GMT", {{"creationDate", "2024:05:06 07:08:09"}}, QStringLiteral("2024-05-06T07:08:09Z")},
        {"blank entry skipped", {{"original_creation_date", "  "}, {"dateTaken", "2024-05-06 07:08:09"}},
         QStringLiteral("2024-05-06T07:08:09Z")},
        {"ISO 8601 with fraction", {{"captured_at", "2024-05-06T07:08:09.500Z"}}, QStringLiteral("2024-05-06T07:08:09Z")},
        {"offset pattern", {{"capturedAt", "2024-05-06T07:08:09+0200"}}, QStringLiteral("2024-05-06T05:08:09Z")},
        {"key order", {{"dateTaken", "2020-01-01 00:00:00"}, {"creation_date", "2021-01-01 00:00:00"}},
         QStringLiteral("2021-01-01T00:00:00Z")},
        {"nothing parses", {{"creationDate", "yesterday"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto date = AssetModel::captureDate(c.metadata);
        EXPECT_EQ(date ? std::optional(iso8601Text(*date)) : std::nullopt, c.expected);
    }
    EXPECT_EQ(AssetModel::captureDate(std::nullopt), std::nullopt);
}

TEST(AssetModelDates, ChronologicalDateOfAMissingFileIsTheDistantPast)
{
    const AssetModel missing = runtimeAsset(AssetModelType::video, QStringLiteral("/no/such/file.mp4"));
    // A date before 1970 puts an asset without a file ahead of those with ordinary dates when
    // sorted by time.
    EXPECT_LT(missing.chronologicalDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
}

TEST(AssetModel, SameContentAndUpdatingFromMetadata)
{
    AssetModel a = runtimeAsset(AssetModelType::video, QStringLiteral("/x/a.mp4"));
    AssetModel b = a;
    // Duration and width do not count as content, so the two stay the same until the gcsUri
    // differs.
    b.duration = 99;
    b.intrinsicWidth = 5;
    EXPECT_TRUE(a.hasSameContent(b));
    b.gcsUri = QStringLiteral("gs://b");
    EXPECT_FALSE(a.hasSameContent(b));

    a.intrinsicWidth = 640;
    a.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("12ab")},
                                        {QStringLiteral("height"), QStringLiteral("+480")},
                                        {QStringLiteral("has_audio_track"), QStringLiteral("TRUE")}};
    const AssetModel updated = a.updatingRuntimeState(false);
    // "12ab" is not a whole number, so the width of 640 stays, while "+480" is read as 480 and
    // fills the height. The audio flag ends up false although the metadata says TRUE.
    EXPECT_EQ(updated.intrinsicWidth, 640);
    EXPECT_EQ(updated.intrinsicHeight, 480);
    EXPECT_EQ(updated.hasAudioTrack, false);
}

} // namespace
