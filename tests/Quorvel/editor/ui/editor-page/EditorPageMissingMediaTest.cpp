/*
 * Opens a project whose video file is absent, then checks that its clip is marked as missing in
 * the timeline lanes until the file appears. The state is read twice: from the lanes' snapshot,
 * which says whether the segment is flagged, and from a grab of the lanes, where the share of red
 * pixels shows that the mark is really painted. Fixture helpers write the project, find a clip's
 * rectangle and measure that share; the test then creates the file and asks for a scan.
 */
#include "EditorPageFixture.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/media/MediaTestSupport.h"

#include <QDir>
#include <QFile>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// A hand-written project whose video clip names a file that is not on disk, opened the way the
// editor opens a project and shown in the real page.
class EditorPageMissingMediaTest : public EditorPageFixture {
protected:
    QString clipPath;

    void openProjectWithAMissingClip()
    {
        // Saving an empty project first creates the workspace and gives the id from which both
        // paths below are built. The YAML it wrote is then replaced by hand.
        saved = runTask(projectManager->saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Missing"))));
        clipPath = AppDataPaths::assetsDirectory(saved.id) + QStringLiteral("/video/take.mp4");
        const QString yaml =
            AppDataPaths::workspaceDirectory(saved.id) + QLatin1Char('/') + CurrentYAMLStateSerializerService::currentFileName;
        // The saved file may not be writable, so the owner's write permission is set before it is
        // opened for truncation.
        QFile::setPermissions(yaml, QFile::ReadOwner | QFile::WriteOwner);
        QFile file(yaml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("draft: {width: 640, height: 360, fps: 30}\n"
                   "assets:\n"
                   "  take: assets/video/take.mp4\n"
                   "steps:\n"
                   "  - add_video: {resource: $assets.take, start: 0, end: 2, target_start: 0}\n"
                   "  - add_text: {text: Hello, target_start: 0, duration: 2}\n");
        // Closing flushes the text to disk; the load on the next line reads the same file and
        // would otherwise see it empty or cut short.
        file.close();
        runTask(model->loading().loadProject(saved.id));
        ASSERT_TRUE(model->project());
    }

    // The clip's frame in the lanes' coordinates, laid out.
    static std::optional<QRect> clipRect(LaneContentView &lanes, AssetModelType type)
    {
        // Frames are read from the layout pass, so pending layout has to run first or the
        // rectangle could belong to an earlier state.
        lanes.layoutPass().layoutIfNeeded();
        for (const TimelineTrackSnapshot &track : lanes.snapshot().tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments) {
                if (segment.type != toRaw(type) || !lanes.layers().trackContexts().contains(track.id))
                    continue;
                const std::shared_ptr<SegmentLayer> layer = lanes.layers().trackContexts().value(track.id).segmentLayers.value(segment.id);
                if (!layer)
                    return std::nullopt;
                const QRectF row = lanes.layoutPass().trackFrames().value(track.id);
                // The layer's frame is relative to its row, so the row's origin and the sidebar's
                // width are added to reach the lanes' coordinates. Rounding outwards keeps partly
                // covered pixels.
                return layer->frame().translated(row.left() + lanes.snapshot().sidebarWidth, row.top()).toAlignedRect();
            }
        return std::nullopt;
    }

    // The share of a clip's pixels in the mark's red, from a grab of the lanes.
    static double markedShare(LaneContentView &lanes, AssetModelType type)
    {
        const std::optional<QRect> rect = clipRect(lanes, type);
        // A fatal assertion cannot be used in a function that returns a value, so a missing clip
        // is recorded as a failure and 0 is returned.
        EXPECT_TRUE(rect) << "the clip is drawn";
        if (!rect)
            return 0;
        const QImage grab = lanes.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // One pixel is trimmed from each side to leave out the clip's edge, and the part outside
        // the grab is dropped because it has no pixels to read.
        const QRect inside = rect->adjusted(1, 1, -1, -1).intersected(grab.rect());
        int red = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb pixel = grab.pixel(x, y);
                // Red must be strong and more than twice both other channels: 200, 60, 50 counts,
                // while the blue 32, 64, 192 of the restored clip does not.
                red += qRed(pixel) > 150 && qRed(pixel) > 2 * qGreen(pixel) && qRed(pixel) > 2 * qBlue(pixel);
            }
        return inside.isEmpty() ? 0 : double(red) / (inside.width() * inside.height());
    }
};

TEST_F(EditorPageMissingMediaTest, AClipWhoseFileIsMissingIsMarkedInTheLanesUntilTheFileComesBack)
{
    openProjectWithAMissingClip();
    // A fatal assertion inside the helper only leaves the helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    showOpenedPage(QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    auto *lanes = page->findChild<LaneContentView *>();
    ASSERT_NE(lanes, nullptr);
    // The first video segment decides. With no video segment the answer is false for either
    // argument, so waiting for "not missing" cannot succeed on empty lanes.
    const auto laneShowsMissing = [&](bool missing) {
        for (const TimelineTrackSnapshot &track : lanes->snapshot().tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments)
                if (segment.type == toRaw(AssetModelType::video))
                    return segment.isMediaMissing == missing;
        return false;
    };
    ASSERT_TRUE(processEventsUntil([&] { return laneShowsMissing(true); }, 30s));

    // The missing clip is striped red; the title beside it, whose content is no file, is not.
    EXPECT_GT(markedShare(*lanes, AssetModelType::video), 0.2);
    // This is the control: the text clip shares the lanes but has no file, so red here would mean
    // the measure picks up something other than the mark.
    EXPECT_LT(markedShare(*lanes, AssetModelType::text), 0.01);

    // The file comes back (a plain blue clip, so any red left would be the mark): the mark goes.
    QDir().mkpath(QFileInfo(clipPath).path());
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("color=c=0x2040c0:size=64x48:rate=10:duration=2"), QStringLiteral("-pix_fmt"),
               QStringLiteral("yuv420p"), clipPath});
    ASSERT_TRUE(QFileInfo::exists(clipPath));
    // The scan is requested directly, so the test does not depend on when the watcher would next
    // look.
    runTask(model->opening().workspaceAssetWatcher().scanNow());
    // Both ends are awaited, since the asset list can be up to date before the lanes have taken a
    // new snapshot.
    ASSERT_TRUE(processEventsUntil([&] { return store.assetList().missingAssetKeys().isEmpty() && laneShowsMissing(false); }, 60s));
    EXPECT_LT(markedShare(*lanes, AssetModelType::video), 0.01);
}

} // namespace
