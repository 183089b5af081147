// The text of an opened project after each edit, undo and redo, as it lands on disk: the
// workspace's YAML, the newest file of the undo history and the project saved and read back
// must each be the very text a writer makes of the same timeline from nothing.

#include "TimelineProjectFixture.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "platform/foundation/Paths.h"
#include "tests/testkit/FileContents.h"

#include <QDir>

#include <algorithm>
#include <functional>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class EditedProjectTextTest : public TimelineProjectFixture {
protected:
    QByteArray freshText() const { return YAMLSerialization::serialize(store.draft().makeDraft(), false, true); }

    QByteArray workspaceText() const
    {
        yamlSnapshots->waitUntilIdle();
        return fileBytes(Paths::joined(AppDataPaths::workspaceDirectory(saved.id),
                                       CurrentYAMLStateSerializerService::currentFileName));
    }

    // The newest snapshot file of the undo history.
    QByteArray newestHistoryText()
    {
        store.history().yamlHistoryService().waitForSnapshotWrites();
        const auto &configuration = store.history().yamlHistoryService().persistenceConfiguration();
        if (!configuration)
            return {};
        const QStringList names = QDir(configuration->directoryPath).entryList({QStringLiteral("*.yaml")}, QDir::Files, QDir::Name);
        return names.isEmpty() ? QByteArray() : fileBytes(QDir(configuration->directoryPath).filePath(names.last()));
    }

    bool restored()
    {
        return processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }, 10s);
    }

    // The store's track of the fixture's clips of `type` (one track each).
    const TrackRowModel &trackOf(AssetModelType type) const
    {
        for (const TrackRowModel &track : store.tracks())
            if (track.type == type)
                return track;
        ADD_FAILURE() << "no track of the type";
        static const TrackRowModel none;
        return none;
    }
};

TEST_F(EditedProjectTextTest, EveryEditUndoAndRedoLandsOnDiskAsTheTextOfTheWholeTimeline)
{
    struct Step {
        const char *what;
        bool recordsHistory;
        std::function<bool()> make;
    };
    const SegmentModel spineClip = trackOf(AssetModelType::video).segments[60];
    const SegmentModel title = trackOf(AssetModelType::text).segments[20];
    const QList<Step> steps{
        {"a spine clip moved later", true,
         [&] { return store.moves().moveSegment(spineClip.id, trackOf(AssetModelType::video).id, spineClip.targetStart + 0.5); }},
        {"a title's end trimmed", true,
         [&] { return store.timing().resizeSegment(title.id, title.targetStart, title.duration - 1); }},
        {"a sticker deleted", true,
         [&] {
             store.segmentEdits().deleteSegments({trackOf(AssetModelType::sticker).segments[10].id}, QStringLiteral("Delete"));
             return true;
         }},
        {"the stickers moved to the top, which changes the layers' order", true,
         [&] {
             store.trackEdits().reorderTrack(trackOf(AssetModelType::sticker).id, 0);
             return true;
         }},
        {"the reorder undone", false,
         [&] {
             store.history().undo();
             return restored();
         }},
        {"the deletion undone", false,
         [&] {
             store.history().undo();
             return restored();
         }},
        {"the deletion redone", false,
         [&] {
             store.history().redo();
             return restored();
         }},
        {"a sticker moved after the undos", true,
         [&] {
             const SegmentModel sticker = trackOf(AssetModelType::sticker).segments[5];
             return store.moves().moveSegment(sticker.id, trackOf(AssetModelType::sticker).id, sticker.targetStart + 0.25);
         }}};
    // The text the store opened with, which the first edit starts from.
    QList<QString> texts{QString::fromUtf8(freshText())};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.make());
        const QString fresh = QString::fromUtf8(freshText());
        EXPECT_NE(fresh, texts.last());
        EXPECT_EQ(QString::fromUtf8(workspaceText()), fresh);
        if (step.recordsHistory) {
            EXPECT_EQ(QString::fromUtf8(newestHistoryText()), fresh);
        }
        texts.append(fresh);
    }
    // Undo and redo give back the very texts of the states they return to.
    EXPECT_EQ(texts[5], texts[3]) << "one undo after the reorder";
    EXPECT_EQ(texts[6], texts[2]) << "the deletion undone";
    EXPECT_EQ(texts[7], texts[3]) << "the deletion redone";

    // Saved and read back: the project holds the same timeline. A read keeps its tracks and assets
    // in an order of its own, so they are put in the store's order before the text is made.
    runTask(model->saving().saveCurrentProject());
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));
    EXPECT_EQ(QString::fromUtf8(workspaceText()), texts.last());
    Project disk = reopened();
    const Draft edited = store.draft().makeDraft();
    const auto placeIn = [](const auto &order, auto &list, auto same) {
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            const auto place = [&](const auto &item) {
                return std::find_if(order.cbegin(), order.cend(), [&](const auto &wanted) { return same(wanted, item); }) - order.cbegin();
            };
            return place(a) < place(b);
        });
    };
    placeIn(edited.timeline.tracks, disk.draft.timeline.tracks,
            [](const TrackRowModel &a, const TrackRowModel &b) { return a.type == b.type && a.trackName == b.trackName; });
    placeIn(edited.timeline.assets, disk.draft.timeline.assets,
            [](const AssetModel &a, const AssetModel &b) { return a.filePath() == b.filePath(); });
    EXPECT_EQ(QString::fromUtf8(YAMLSerialization::serialize(disk.draft, false, true)), texts.last());
}

} // namespace
} // namespace quorvel::testing
