// Ripple moves on the magnetic timeline as the user makes them (a drag ending in a move through the
// store), checked in the timeline the project file holds once it is written and read back.

#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "TimelineEditingFixture.h"
#include "shared/workspace/Draft.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString secondsText(double value)
{
    return QString::number(value, 'g', 12);
}

// A magnetic timeline whose clips each show a file of their own (titles their own text), so the
// project file names every clip.
struct RippleMove : TimelineEditing {
    QTemporaryDir folder;
    QList<AssetModel> assets;
    QHash<QUuid, QString> labelByAsset;

    void loadWithMedia(const char *text)
    {
        timeline = TimelineText::parse(QString::fromUtf8(text));
        assets.clear();
        labelByAsset.clear();
        for (TrackRowModel &track : timeline.tracks) {
            for (SegmentModel &segment : track.segments) {
                const QString label = timeline.labels.value(segment.id);
                if (segment.type == AssetModelType::text) {
                    segment.text = label;
                    continue;
                }
                AssetModel fields;
                fields.assetKey = QUuid::createUuid();
                fields.type = segment.type;
                fields.fileURL = QUrl::fromLocalFile(folder.filePath(label + QStringLiteral(".mov")));
                assets.append(AssetModel::make(fields));
                labelByAsset.insert(fields.assetKey, label);
                segment.assetKey = fields.assetKey;
            }
        }
        store.assetList().setFallbackAssets(assets);
        store.setTracks(timeline.tracks);
        store.history().resetYAMLHistory();
    }

    // "<track>: <label> <start>-<end> ..." per track, tracks by name, clips in timeline order.
    QString byTrackName(const QList<SegmentModel> &segments) const
    {
        QMap<QString, QList<SegmentModel>> tracks;
        for (const SegmentModel &segment : segments)
            tracks[segment.trackName].append(segment);
        QStringList parts;
        for (auto it = tracks.begin(); it != tracks.end(); ++it) {
            sortSegmentsForTimeline(*it);
            QStringList clips;
            for (const SegmentModel &segment : *it) {
                const QString label = segment.assetKey ? labelByAsset.value(*segment.assetKey) : segment.text.value_or(QString());
                clips.append(QStringLiteral("%1 %2-%3").arg(label, secondsText(segment.targetStart),
                                                            secondsText(segment.targetStart + segment.duration)));
            }
            parts.append(it.key() + QStringLiteral(": ") + clips.join(u' '));
        }
        return parts.join(QStringLiteral(" | "));
    }

    // The timeline of the project file the store's draft writes, read back from disk.
    QString reopened()
    {
        const QString path = folder.filePath(QStringLiteral("project.yaml"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + path;
        out.write(YAMLSerialization::serialize(store.draft().makeDraft(), false, true));
        out.close();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + path;
        const QString text = QString::fromUtf8(in.readAll());
        return byTrackName(YAMLImportLogic::makeSteps(YAMLImportLogic::decodeDraftDocument(text), {}, assets).segments);
    }

    QString shown() const
    {
        QList<SegmentModel> segments;
        for (const TrackRowModel &track : store.tracks())
            segments.append(track.segments);
        return byTrackName(segments);
    }
};

} // namespace

TEST_F(RippleMove, WhatMovesWithTheClipAndWhatMakesRoom)
{
    struct Case {
        const char *name;
        const char *timeline;
        const char *clip;
        const char *target;
        double start;
        const char *expected; // tracks by name, as the project file holds them
    };
    const Case cases[] = {
        // The gap closes first (C 4-7, D 7-11): 10 then lies in D's second half, so B lands at D's
        // end. A title at B's very end is no clip of B's: it slides left with the closed gap.
        {"a title at the clip's end stays behind", "text T: t 6-7 | video main: A 0-4 B 4-6 C 6-9 D 9-13", "B", "main", 10,
         "T: t 4-5 | main: A 0-4 C 4-7 D 7-11 B 11-13"},
        // Exactly at a clip's middle counts as its second half.
        {"a drop at the middle lands after the clip", "video main: A 0-4 B 4-6 C 6-10", "B", "main", 6,
         "main: A 0-4 C 4-8 B 8-10"},
        // A drop within two frames after a clip's end (C's, once closed) snaps onto it and pushes
        // what follows; the title before the pushed clip's old start stays.
        {"a drop just after a clip snaps onto its end", "text T: x 9-10 | video main: A 0-4 B 4-6 C 6-10 D 10-12", "B",
         "main", 8.05, "T: x 7-8 | main: A 0-4 C 4-8 B 8-10 D 10-12"},
        // Off the storyline to a free spot of another track: the storyline closes, and every other
        // track, the target too, follows it before the drop time is read there.
        {"a storyline clip to another track", "video V: v 1-2 w 8-9 | video main: A 0-4 B 4-6 C 6-9", "B", "V", 3,
         "V: v 1-2 B 3-5 w 6-7 | main: A 0-4 C 4-7"},
        // Onto the storyline from another track: room opens in B's first half, and the other
        // tracks move with the storyline from B's old start.
        {"a clip onto the storyline", "text T: t 7-8 | video V: v 1-3 | video main: A 0-4 B 4-6 C 6-9", "v", "main", 4.5,
         "T: t 9.5-10.5 | main: A 0-4 v 4.5-6.5 B 6.5-8.5 C 8.5-11.5"},
        // A clip whose stored length is below 0 takes no time: moving it leaves every other clip.
        {"a clip stored with a negative length", "text T: t 8-9 | video main: A 0-4 B 4-3 C 4-8", "B", "main", 8,
         "T: t 8-9 | main: A 0-4 C 4-8 B 8-7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadWithMedia(c.timeline);
        ASSERT_TRUE(store.moves().moveSegment(id(c.clip), track(c.target), c.start));
        EXPECT_EQ(label(), "Move Segment (Ripple)");
        EXPECT_EQ(store.history().yamlHistory().last().affectedSegmentIDs.first(), id(c.clip));
        EXPECT_EQ(shown().toStdString(), c.expected);
        EXPECT_EQ(reopened().toStdString(), c.expected);
    }
}

TEST_F(RippleMove, CarriedTitlesThatCollideMoveToANewTrackTogether)
{
    // t, u and s sit inside B and travel with it; at B's new place t and u would cover w (slid
    // left with the closed gap), so those two leave for a new text track made where T was, while
    // s, clear of w, stays on T.
    loadWithMedia("text T: t 4.5-5 u 5-5.5 s 5.6-5.9 w 13.6-14.5 | video main: A 0-4 B 4-6 C 6-9 D 9-13");
    ASSERT_TRUE(store.moves().moveSegment(id("B"), track("main"), 10));
    EXPECT_EQ(reopened(), "T: w 11.6-12.5 s 12.6-12.9 | main: A 0-4 C 4-7 D 7-11 B 11-13 | text_main: t 11.5-12 u 12-12.5");
    const QList<QUuid> affected = store.history().yamlHistory().last().affectedSegmentIDs;
    for (const char *carried : {"t", "u", "s", "w"})
        EXPECT_TRUE(affected.contains(id(carried))) << carried;
    ASSERT_EQ(store.tracks().size(), 3);
    EXPECT_EQ(store.tracks().first().trackName, "text_main") << "the new track stands where T stood, above it";
}

TEST_F(RippleMove, AnUntypedTrackTakesTheClipsType)
{
    loadWithMedia("- track_1@0.5: | video main: A 0-4 B 4-6 C 6-9");
    ASSERT_TRUE(store.moves().moveSegment(id("B"), track("track_1"), 2));
    QStringList types;
    for (const TrackRowModel &row : store.tracks())
        types.append(row.type ? toRaw(*row.type) : QStringLiteral("untyped"));
    EXPECT_EQ(types, (QStringList{"video", "video"}));
    const QString file = reopened();
    EXPECT_TRUE(file.contains(QStringLiteral("main: A 0-4 C 4-7"))) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral(": B 2-4"))) << file.toStdString();
}

TEST_F(RippleMove, ARefusedMoveLeavesTheFileAsItWas)
{
    // Off the storyline into another track's clip, where no room is made: refused, with the toast.
    loadWithMedia("video V: v 1-3 | video main: A 0-4 B 4-6 C 6-8");
    const QString before = reopened();
    EXPECT_FALSE(store.moves().moveSegment(id("B"), track("V"), 1.5));
    EXPECT_EQ(toast(), "Ripple move blocked by timeline constraints.");
    EXPECT_EQ(store.toasts().request()->autoHideAfter, 2.5);
    EXPECT_EQ(historySize(), 1);
    EXPECT_EQ(reopened(), before);
    EXPECT_FALSE(store.moves().moveSegment(QUuid::createUuid(), track("main"), 1));
    EXPECT_FALSE(store.moves().moveSegment(id("B"), QUuid::createUuid(), 1));
    EXPECT_EQ(historySize(), 1);
}
