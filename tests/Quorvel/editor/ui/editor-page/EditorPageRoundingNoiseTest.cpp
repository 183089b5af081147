/*
 * Puts a storyline with slightly inexact clip starts through the editor page, then reads the
 * project file back to see which starts come out of it. Both tests begin with the same noisy
 * project, which the fixture class builds while keeping the clips' ids. The first makes one edit
 * per pass, saves and checks the reopened starts. The second rewrites the saved YAML text by hand,
 * so that opening it meets starts below 0 directly.
 */
#include "EditorPageFixture.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/FileContents.h"

#include <cmath>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

QList<SegmentModel> segmentsByStart(const TrackRowModel &track)
{
    // Sorts a copy, so the track keeps its own order; the stable sort leaves clips with equal
    // starts in the order they had.
    QList<SegmentModel> segments = track.segments;
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SegmentModel &a, const SegmentModel &b) { return a.targetStart < b.targetStart; });
    return segments;
}

// Clips whose times carry the rounding errors that sums of user times leave: A at 0 for 0.2 s,
// B a rounding error before A's end, and C after B, on the main storyline at 30 frames a second.
class EditorPageRoundingNoiseTest : public EditorPageFixture {
protected:
    // 1e-15 short of 0.2, so B starts just inside A. Pulling B back by A's 0.2 s gives about
    // -1e-15, not 0. Its 15 digits also let the second test find the number in the file's text.
    static constexpr double kNoisyStart = 0.199999999999999;

    void showNoisyProject()
    {
        Project project = makeProject(QStringLiteral("Noise"), 1920, 1080);
        TrackRowModel &main = project.draft.timeline.tracks[0];
        main.segments = {clip(AssetModelType::video, QStringLiteral("main"), 0, 0.2),
                         clip(AssetModelType::video, QStringLiteral("main"), kNoisyStart, 3.3),
                         clip(AssetModelType::video, QStringLiteral("main"), kNoisyStart + 3.3, 1.1)};
        a = main.segments[0].id;
        b = main.segments[1].id;
        c = main.segments[2].id;
        showPage(project, QSize(1400, 900));
    }

    QUuid mainID() { return trackNamed(QStringLiteral("main")).id; }

    QUuid a, b, c;
};

TEST_F(EditorPageRoundingNoiseTest, EditsOverNoisyTimesSaveAProjectThatOpensWithEveryStartOnTheGrid)
{
    struct Clips {
        QUuid main, a, b, c;
    };
    struct Case {
        const char *name;
        std::function<bool(EditorStore &, const Clips &)> edit;
    };
    // Every edit returns whether it was made, so a pass stops at a refused edit before it checks
    // an unchanged project.
    const Case cases[] = {
        {"A moved after B",
         [](EditorStore &store, const Clips &clips) { return store.moves().rippleMoveSegment(clips.a, clips.main, true, true, 3.5); }},
        {"A deleted with a ripple",
         [](EditorStore &store, const Clips &clips) {
             store.segmentEdits().deleteSegments({clips.a}, QStringLiteral("Delete"));
             return true;
         }},
        {"B trimmed at its head by a noisy amount",
         [](EditorStore &store, const Clips &clips) { return store.timing().resizeSegment(clips.b, kNoisyStart + 0.1000000000000001, 3.2); }},
        {"space inserted at 0 and compressed again",
         [](EditorStore &store, const Clips &clips) {
             return store.space().insertSpace(clips.main, 0, 0.1000000000000001) && store.space().compressEmptySpace(clips.main);
         }},
        {"C moved before A",
         [](EditorStore &store, const Clips &clips) { return store.moves().rippleMoveSegment(clips.c, clips.main, true, true, 0); }},
    };
    for (const Case &edit : cases) {
        SCOPED_TRACE(edit.name);
        showNoisyProject();
        // A failed ASSERT inside a helper leaves only that helper, so the test has to stop itself
        // here.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(edit.edit(store, {mainID(), a, b, c}));
        for (const SegmentModel &segment : trackNamed(QStringLiteral("main")).segments)
            EXPECT_GE(segment.targetStart, 0) << "the page holds no start below 0";
        runTask(model->saving().saveCurrentProject());
        // The file is read only once the save is over; sooner, it could still hold the state
        // before the edit.
        ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));

        // Has to outlive the track pointer below, which points into it.
        const Project disk = reopened(saved.id);
        const TrackRowModel *main = nullptr;
        for (const TrackRowModel &track : disk.draft.timeline.tracks)
            if (track.trackName == QStringLiteral("main"))
                main = &track;
        ASSERT_NE(main, nullptr);
        const QList<SegmentModel> onDisk = segmentsByStart(*main);
        ASSERT_FALSE(onDisk.isEmpty());
        EXPECT_EQ(onDisk.first().targetStart, 0.0) << "the first clip of the storyline starts at 0 exactly";
        for (const SegmentModel &segment : onDisk) {
            EXPECT_GE(segment.targetStart, 0);
            const double frames = segment.targetStart * 30;
            // Only starts within a millionth of a frame are held to the grid: 0.199999999999999 *
            // 30 is 5.99999999999997, so that start has to read exactly 6 / 30. A start at 6.3
            // frames is between frames and is left alone.
            if (std::abs(frames - std::round(frames)) < 1e-6) {
                EXPECT_EQ(segment.targetStart, std::round(frames) / 30) << "a start beside a frame lies on it";
            }
        }
        page.reset();
    }
}

TEST_F(EditorPageRoundingNoiseTest, AStartSavedARoundingErrorBelow0OpensAt0AndIsSaidOnceWhileARealNegativeOneIsRefused)
{
    showNoisyProject();
    ASSERT_FALSE(HasFatalFailure());
    const QString yamlPath = Paths::joined(AppDataPaths::workspaceDirectory(saved.id),
                                           CurrentYAMLStateSerializerService::currentFileName);
    const QByteArray written = fileBytes(yamlPath);
    // The replacements below search for this text; without it they would change nothing.
    ASSERT_TRUE(written.contains("target_start: 0.199999999999999")) << written.toStdString();
    page.reset();

    // As an earlier editor saved it after moving A past B.
    QByteArray earlier = written;
    earlier.replace("target_start: 0.199999999999999\n", "target_start: -1.0000000000000001e-15\n");
    ASSERT_NE(earlier, written);
    AtomicFile::write(yamlPath, earlier, 0444);
    QStringList said;
    LogSink::install([&said](LogSink::Level, const QString &, const QString &message) {
        if (message.contains(QStringLiteral("a rounding error below 0 as 0")))
            said.append(message);
    });
    const Project opened = reopened(saved.id);
    // Ends the capture, since the sink refers to a local list and the refused read further down is
    // not part of the count.
    LogSink::install({});
    // Comparing whole lists checks the wording and that it was said once.
    EXPECT_EQ(said, QStringList{QStringLiteral("Read 1 clip start(s) a rounding error below 0 as 0; the next save stores 0.")});
    bool foundB = false;
    for (const TrackRowModel &track : opened.draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == b) {
                foundB = true;
                EXPECT_EQ(segment.targetStart, 0.0);
            }
    // Without this the loop would pass even if B were gone from the file.
    EXPECT_TRUE(foundB);

    // Starts again from the text as first saved, because the other copy no longer has the number
    // to replace. At 30 frames a second -0.25 s is 7.5 frames, far beyond a rounding error.
    QByteArray negative = written;
    negative.replace("target_start: 0.199999999999999\n", "target_start: -0.25\n");
    AtomicFile::write(yamlPath, negative, 0444);
    EXPECT_ANY_THROW(reopened(saved.id)) << "a real negative start is still refused";
}

} // namespace
} // namespace quorvel::testing
