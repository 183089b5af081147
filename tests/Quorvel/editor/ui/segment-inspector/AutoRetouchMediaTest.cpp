/*
 * Runs Auto Retouch and Auto Tune's frame reader on real media that the tests generate themselves.
 * The fixture adds one track per row of a clip table to the project, and the ids it collects
 * follow the table's order, so a test finds a clip's segment by its row number. The retouch tests
 * start the analysis from an inspector, pump events until the media runs are over and then compare
 * the store, the cards and the message with what the row expects. The frame reader test needs no
 * project and checks picture sizes alone.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/controls/AutoTuneFrameReader.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/sections/RetouchSection.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using EffectType = BeautyFilterModel::BeautyEffectType;

// The photo has to be installed on the machine. If it can't be loaded the image is null, nothing
// is drawn on the sheet, and the rows that expect a face fail.
const QString kFacePhoto = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg");

// A face on the left half of a black sheet, as a picture and as a 10 s video that shows the
// sheet from 4 s to 6 s only (black before and after). Each clip sits alone on its own track.
class AutoRetouchMediaTest : public SectionStoreFixture {
protected:
    // One row of the table: which file the clip points at, which part of it is used, how it is
    // cropped, and whether a face should be found.
    struct Clip {
        const char *name;
        AssetModelType type;
        // "none" leaves the clip without an asset key, while "unknown" gives it a key that belongs
        // to no asset in the project; both must end in the no-face message.
        enum class Asset { video, picture, stickerPicture, none, unknown } asset;
        double sourceStart, sourceEnd;
        std::optional<SegmentCropRect> crop;
        bool findsFace;
    };

    // The row order matters: ids is filled in this order, and the test with two inspectors picks
    // rows 0 and 5 by number.
    static const QList<Clip> &clips()
    {
        // The frame searched is the one in the middle of the source range. For 2-8 s that is 5 s,
        // inside the 4-6 s stretch that shows the sheet; for 0-4 s it is 2 s, which is black.
        // Crops are left, top, right and bottom as fractions, so 0.5 to 1 across is the half
        // without the face.
        static const QList<Clip> all{
            {"the middle of 2-8 s shows the face", AssetModelType::video, Clip::Asset::video, 2, 8, std::nullopt, true},
            {"the middle of 0-4 s is black", AssetModelType::video, Clip::Asset::video, 0, 4, std::nullopt, false},
            {"cropped to the black half", AssetModelType::video, Clip::Asset::video, 2, 8,
             SegmentCropRect{0.5, 0, 1, 1}, false},
            {"cropped to the half with the face", AssetModelType::video, Clip::Asset::video, 2, 8,
             SegmentCropRect{0, 0, 0.5, 1}, true},
            {"a picture is read whole, whatever its crop", AssetModelType::image, Clip::Asset::picture, 0, 0,
             SegmentCropRect{0.5, 0, 1, 1}, true},
            {"no asset key", AssetModelType::video, Clip::Asset::none, 2, 8, std::nullopt, false},
            {"a key no project asset has", AssetModelType::video, Clip::Asset::unknown, 2, 8, std::nullopt, false},
            {"a picture clip whose asset is a sticker", AssetModelType::image, Clip::Asset::stickerPicture, 0, 0,
             std::nullopt, true},
            {"a picture clip whose file is a movie", AssetModelType::image, Clip::Asset::video, 0, 0, std::nullopt, false},
        };
        return all;
    }

    void extendProject(Project &project) override
    {
        faces = mediaAsset(project, AssetModelType::video, QStringLiteral("faces.mp4"), 10, true);
        sheet = mediaAsset(project, AssetModelType::image, QStringLiteral("sheet.png"), 0, true);
        // The photo fills the left 500 of 1000 pixels, so a crop at 0.5 separates the face from
        // the black half exactly.
        QImage canvas(1000, 376, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        {
            // The inner block ends the painter before the canvas is written to disk.
            QPainter painter(&canvas);
            painter.drawImage(QRect(0, 0, 500, 376), QImage(kFacePhoto));
        }
        ASSERT_TRUE(canvas.save(sheet.fileURL.toLocalFile()));
        stickerSheet = mediaAsset(project, AssetModelType::sticker, QStringLiteral("sticker-sheet.png"), 0, true);
        ASSERT_TRUE(canvas.save(stickerSheet.fileURL.toLocalFile()));
        // Whatever lies at this path is removed first, so the movie found there afterwards is the
        // one made by the next call.
        QFile::remove(faces.fileURL.toLocalFile());
        // A black 10 s base at 10 frames a second, with the sheet laid over it from 4 s to 6 s.
        // The still is looped and would go on without end, so the output is cut at 10 s.
        makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=black:size=1000x376:rate=10:duration=10"), QStringLiteral("-loop"),
                   QStringLiteral("1"), QStringLiteral("-i"), sheet.fileURL.toLocalFile(), QStringLiteral("-filter_complex"),
                   QStringLiteral("[0][1]overlay=0:0:enable='between(t,4,6)'"), QStringLiteral("-t"), QStringLiteral("10"),
                   QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), faces.fileURL.toLocalFile()});
        project.draft.timeline.assets += {faces, sheet, stickerSheet};
        int z = 20;
        for (const Clip &clip : clips()) {
            std::optional<QUuid> key;
            switch (clip.asset) {
            case Clip::Asset::video: key = faces.assetKey; break;
            case Clip::Asset::picture: key = sheet.assetKey; break;
            case Clip::Asset::stickerPicture: key = stickerSheet.assetKey; break;
            case Clip::Asset::none: break;
            case Clip::Asset::unknown: key = QUuid::createUuid(); break;
            }
            const QString track = QString::fromLatin1(clip.name);
            // Every clip takes the same 6 s of the timeline on its own track; what differs between
            // rows is the source range, the crop and the asset.
            SegmentModel fields = clipOf(clip.type, track, 0, 6, key);
            fields.sourceStart = clip.sourceStart;
            // A picture has no source range to end, so its end stays unset and the zeros in the
            // table are not used as one.
            fields.sourceEnd = clip.type == AssetModelType::video ? std::optional(clip.sourceEnd) : std::nullopt;
            fields.cropRect = clip.crop;
            // Clips without a face on record show the section through an effect of their own.
            if (clip.asset == Clip::Asset::none || clip.asset == Clip::Asset::unknown)
                fields.beautyFilters = {{EffectType::teethWhitening, 0.4}};
            const SegmentModel segment = SegmentModel::make(fields);
            // Must stay in step with clips(): the tests use ids[i] for row i.
            ids.append(segment.id);
            project.draft.timeline.tracks.append(
                TrackRowModel::make(QUuid::createUuid(), clip.type, track, z++, std::nullopt, {segment}));
        }
    }

    // Pumps the event loop until no media run is left, giving up after 60 s. The cast is needed
    // because this method is const and InspectorMediaRuns::of takes a store it may change.
    bool runsSettle() const
    {
        return processEventsUntil([&] { return InspectorMediaRuns::of(const_cast<EditorStore &>(store)).runningCount() == 0; },
                                  60s);
    }

    AssetModel faces, sheet, stickerSheet;
    QList<QUuid> ids;
};

TEST_F(AutoRetouchMediaTest, TheFrameInTheMiddleOfTheClipAsCroppedIsWhatIsSearchedForAFace)
{
    // The five effects in the order they must be stored; the check below compares position by
    // position, so a reordering fails too.
    const EffectType order[] = {EffectType::skinSmoothing, EffectType::skinToneCorrection, EffectType::eyeBagReduction,
                                EffectType::teethWhitening, EffectType::eyeBrightening};
    for (qsizetype i = 0; i < clips().size(); ++i) {
        const Clip &clip = clips()[i];
        SCOPED_TRACE(clip.name);
        // Both baselines are taken before the click, because the no-face rows are judged by
        // nothing having changed since.
        const QList<BeautyFilterModel> before = stored(ids[i]).beautyFilters;
        const qsizetype performed = performs(QStringLiteral("Update Beauty Filters"));
        auto view = open(stored(ids[i]));
        auto *retouch = view->findChild<RetouchSection *>();
        ASSERT_NE(retouch, nullptr);
        retouch->autoButton()->click();
        // While the analysis runs the section shows it busy. A read that fails at once (a movie
        // read as a picture) can end inside the click when its worker finishes before the wait
        // begins, so the busy state is checked while a run is still under way.
        if (InspectorMediaRuns::of(store).runningCount() > 0) {
            EXPECT_TRUE(view->state().isAutoRetouching);
            EXPECT_FALSE(retouch->autoButton()->isEnabled()) << "cannot be pressed again while it runs";
        }
        ASSERT_TRUE(runsSettle());
        EXPECT_FALSE(view->state().isAutoRetouching);
        EXPECT_TRUE(retouch->autoButton()->isEnabled());
        const QList<BeautyFilterModel> after = stored(ids[i]).beautyFilters;
        if (clip.findsFace) {
            // Asserted before the loop, which indexes five entries.
            ASSERT_EQ(after.size(), 5);
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(after[k].type, order[k]) << k;
            EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), performed + 1);
            EXPECT_EQ(retouch->cards().size(), 5);
            EXPECT_FALSE(retouch->messageLabel()->isVisible());
        } else {
            // Compares the whole effects and not just their number, so a changed strength would
            // show as well.
            EXPECT_EQ(after, before) << "the effects stay as they were";
            EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), performed) << "no transaction";
            EXPECT_TRUE(retouch->messageLabel()->isVisible());
            EXPECT_EQ(retouch->messageLabel()->text(), RetouchSection::noFaceMessage);
            EXPECT_EQ(retouch->cards().size(), before.size());
        }
    }
}

TEST_F(AutoRetouchMediaTest, AResultArrivingAfterAnotherSelectionGoesToTheAnalysedClipOnly)
{
    // Row 0 finds a face and ends with five effects. Row 5 has no asset key and carries one
    // whitening effect of its own, so a result landing on the wrong clip would change its count
    // from 1.
    const QUuid analysed = ids[0];
    const QUuid other = ids[5];
    auto first = open(stored(analysed));
    first->findChild<RetouchSection *>()->autoRetouch();
    // The user picks another clip before the frame is read: a new inspector shows it.
    auto second = open(stored(other));
    auto *shown = second->findChild<RetouchSection *>();
    ASSERT_NE(shown, nullptr);
    // The run was started by the first inspector but is counted per store, so it can be awaited
    // while the second one is shown.
    ASSERT_TRUE(runsSettle());
    EXPECT_EQ(stored(analysed).beautyFilters.size(), 5);
    EXPECT_EQ(stored(other).beautyFilters.size(), 1);
    EXPECT_EQ(shown->cards().size(), 1) << "the shown clip's cards are not touched";
    EXPECT_FALSE(shown->messageLabel()->isVisible());
    EXPECT_FALSE(second->state().isAutoRetouching);
    // The first inspector, no longer the target, keeps its cards and busy flag as they were.
    EXPECT_TRUE(first->state().isAutoRetouching);
    EXPECT_EQ(first->state().segment.beautyFilters.size(), 5) << "its copy of the segment follows the result";
}

// Footage as users bring it (10-bit ProRes, anamorphic, an odd width, a phone clip recorded
// landscape with a rotation matrix that shows it portrait): Auto Tune's seven frames of each
// come out at most 960 on a side, upright and in display proportions.
TEST(AutoTuneFrameReaderTest, CameraFootageGivesSevenFramesInDisplayProportions)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/autotune-footage");
    QDir().mkpath(folder);
    const QString source = QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=1");
    struct Case {
        const char *name;
        QString source;
        QStringList encode;
        QSize expected;
        bool phoneRotation = false;
    };
    // The expected sizes follow from the display size scaled to 960 on the longer side. The
    // anamorphic clip shows 1440 × 4/3 = 1920 across, so it comes out like the ProRes one.
    // 1000x376 scales by 0.96 to 960x360.96, and the height is expected to be cut to 360, not
    // rounded up. The phone clip turns to 720x1280 and scales by 0.75 to 540x960.
    const Case cases[] = {
        {"prores.mov", source,
         {QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"), QStringLiteral("2"),
          QStringLiteral("-pix_fmt"), QStringLiteral("yuv422p10le")},
         {960, 540}},
        {"anamorphic.mp4", QStringLiteral("testsrc2=size=1440x1080:rate=25:duration=1,setsar=4/3"),
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
         {960, 540}},
        {"narrow-1000.mp4", QStringLiteral("testsrc2=size=1000x376:rate=25:duration=1"),
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
         {960, 360}},
        {"phone.mp4", QStringLiteral("testsrc2=size=1280x720:rate=30:duration=1"),
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
         {540, 960}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        // The phone clip is made in two steps: the landscape picture is encoded to a side file,
        // which then serves as the input for the rotated one.
        const QString encoded = c.phoneRotation ? path + QStringLiteral(".landscape.mp4") : path;
        makeMedia(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), c.source} + c.encode
                  + QStringList{encoded});
        // The streams are copied, so the pixels stay landscape and just the rotation is added. A
        // reader that ignored it would return 960x540.
        if (c.phoneRotation)
            makeMedia({QStringLiteral("-i"), encoded, QStringLiteral("-c"), QStringLiteral("copy"),
                       QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), path});
        const QList<QImage> frames = AutoTuneFrameReader::readFrames(path, 0, 1, 7);
        // An empty list would pass the loop below without checking anything, so the count is
        // asserted first.
        ASSERT_EQ(frames.size(), 7);
        for (const QImage &frame : frames)
            EXPECT_EQ(frame.size(), c.expected);
    }
}

} // namespace
} // namespace quorvel::testing
