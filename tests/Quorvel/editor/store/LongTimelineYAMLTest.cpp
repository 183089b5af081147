// A long timeline edited again and again: the store writes only the tracks and clips an edit
// changed, so after every edit its project text must still be the whole timeline's, the text a
// writer makes of the same timeline from nothing, and the edit's line diff must name the lines
// that changed where they are.

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/workspace/Draft.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <functional>

using namespace quorvel;

namespace {

constexpr int clipsPerTrack = 300;

QList<TrackRowModel> longTimeline()
{
    const QList<std::pair<AssetModelType, QString>> rows{{AssetModelType::video, QStringLiteral("main")},
                                                        {AssetModelType::audio, QStringLiteral("Music")},
                                                        {AssetModelType::text, QStringLiteral("Titles")},
                                                        {AssetModelType::image, QStringLiteral("Stills")}};
    QList<TrackRowModel> tracks;
    int z = 0;
    for (const auto &[type, name] : rows) {
        QList<SegmentModel> segments;
        for (int c = 0; c < clipsPerTrack; ++c) {
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type;
            fields.trackName = name;
            fields.targetStart = c * 2.5;
            fields.duration = 2;
            fields.sourceEnd = 2;
            if (type == AssetModelType::text)
                fields.text = QStringLiteral("Title %1").arg(c);
            segments.append(SegmentModel::make(fields));
        }
        tracks.append(TrackRowModel::make(QUuid::createUuid(), type, name, z--, std::nullopt, segments));
    }
    return tracks;
}

QString freshText(const EditorStore &store)
{
    return QString::fromUtf8(YAMLSerialization::serialize(store.draft().makeDraft(), false, true));
}

// The 1-based number of the line of `text` that holds `needle`; 0 when none does.
qsizetype lineHolding(const QString &text, const QString &needle)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(needle))
            return i + 1;
    return 0;
}

} // namespace

TEST(LongTimelineYAML, EveryEditLeavesTheTextOfTheWholeTimeline)
{
    EditorStore store;
    store.setTracks(longTimeline());
    store.history().resetYAMLHistory();
    ASSERT_TRUE(store.history().currentYAML());
    ASSERT_EQ(*store.history().currentYAML(), freshText(store));
    QList<ProjectSnapshotEvent> events;
    store.history().setSnapshotDelegate(std::make_shared<ClosureSnapshotDelegate>(
        [&](EditorStore &, const ProjectSnapshotEvent &event) { events.append(event); }));

    const QUuid mainID = store.tracks()[0].id, titles = store.tracks()[2].id;
    const auto clip = [&](const QUuid &track, int index) {
        for (const TrackRowModel &row : store.tracks())
            if (row.id == track)
                return row.segments[index];
        return SegmentModel();
    };
    const SegmentModel moved = clip(mainID, 150);
    const SegmentModel trimmed = clip(store.tracks()[1].id, 10);
    struct Edit {
        const char *what;
        std::function<bool()> make;
        QString expectedLine; // a line the edited text holds; empty: none checked
    };
    const QList<Edit> edits{
        {"a clip moved later on its track", [&] { return store.moves().moveSegment(moved.id, mainID, 375.5); },
         QStringLiteral("target_start: 375.5")},
        {"a clip's end trimmed", [&] { return store.timing().resizeSegment(trimmed.id, trimmed.targetStart, 1.5); },
         QStringLiteral("duration: 1.5")},
        {"a track moved to the top, which changes the layers' order",
         [&] {
             store.trackEdits().reorderTrack(titles, 0);
             return true;
         },
         {}},
        {"the moved clip back", [&] { return store.moves().moveSegment(moved.id, mainID, moved.targetStart); },
         {}},
        {"the first clip of the main track moved", [&] {
             const SegmentModel first = clip(mainID, 0);
             return store.moves().moveSegment(first.id, mainID, 0.5);
         },
         QStringLiteral("target_start: 0.5")}};
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        const QString before = *store.history().currentYAML();
        ASSERT_TRUE(edit.make());
        const QString after = *store.history().currentYAML();
        EXPECT_EQ(after, freshText(store));
        EXPECT_NE(after, before);
        // The edit's record holds the whole text and the diff of the whole texts, line for line.
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().yaml, after);
        EXPECT_EQ(events.last().diff.value_or(QString()), EditHistory::yamlStatusDiff(before, after));
        if (!edit.expectedLine.isEmpty()) {
            EXPECT_GT(lineHolding(after, edit.expectedLine), 0);
        }
    }

    // A clip deep in the long text moved (and what moves with it): the diff names each line that
    // changed, the old text at its place in the old document and the new at its place in the new.
    const QString before = *store.history().currentYAML();
    const SegmentModel late = clip(mainID, 200);
    ASSERT_TRUE(store.moves().moveSegment(late.id, mainID, late.targetStart + 0.5));
    const QString after = *store.history().currentYAML();
    const QStringList oldLines = before.split(u'\n'), newLines = after.split(u'\n');
    ASSERT_EQ(oldLines.size(), newLines.size()) << "a move changes values, not the number of lines";
    QSet<qsizetype> changed;
    for (qsizetype i = 0; i < oldLines.size(); ++i)
        if (oldLines[i] != newLines[i])
            changed.insert(i + 1);
    ASSERT_FALSE(changed.isEmpty());
    ASSERT_GT(*std::min_element(changed.cbegin(), changed.cend()), 1000);
    QSet<qsizetype> removed, inserted;
    for (const QString &entry : EditHistory::yamlStatusDiff(before, after).split(u'\n')) {
        const qsizetype bar = entry.indexOf(QStringLiteral(" | "));
        ASSERT_GT(bar, 2) << entry.toStdString();
        const qsizetype number = entry.mid(2, bar - 2).trimmed().toLongLong();
        const QString text = entry.mid(bar + 3);
        if (entry.startsWith(u'-')) {
            EXPECT_EQ(oldLines.value(number - 1), text);
            removed.insert(number);
        } else {
            EXPECT_EQ(newLines.value(number - 1), text);
            inserted.insert(number);
        }
    }
    EXPECT_EQ(removed, changed);
    EXPECT_EQ(inserted, changed);
}

// Tracks set anew between two edits (as a gesture's end sets them) in lists of their own: the
// next edit starts from them, so its undo step gives back their text, whether they hold the clips
// the text was last written from or one clip moved.
TEST(LongTimelineYAML, AnEditStartsFromTheTracksSetBeforeIt)
{
    const QList<std::pair<const char *, double>> cases{{"the same clips", 0}, {"one clip moved", 0.25}};
    for (const auto &[what, shift] : cases) {
        SCOPED_TRACE(what);
        EditorStore store;
        store.setTracks(longTimeline());
        store.history().resetYAMLHistory();
        QList<TrackRowModel> setAnew;
        for (const TrackRowModel &row : store.tracks()) {
            TrackRowModel copy = row;
            copy.segments = QList<SegmentModel>(row.segments.cbegin(), row.segments.cend());
            setAnew.append(copy);
        }
        setAnew[1].segments[40].targetStart += shift;
        store.setTracks(setAnew);
        const QString expectedBefore = freshText(store);

        const SegmentModel moved = store.tracks()[0].segments[120];
        ASSERT_TRUE(store.moves().moveSegment(moved.id, store.tracks()[0].id, moved.targetStart + 0.5));
        ASSERT_FALSE(store.history().editorHistory().undoStack().isEmpty());
        const EditorSnapshot &before = store.history().editorHistory().undoStack().constLast().before;
        EXPECT_EQ(before.yaml, expectedBefore);
        EXPECT_EQ(before.tracks, setAnew);
        EXPECT_EQ(*store.history().currentYAML(), freshText(store));
    }
}
