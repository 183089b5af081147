/*
 * Checks how rows and flat segment lists turn into each other, how segments are sorted, and what
 * survives JSON coding. Flattening and regrouping are opposite directions: allSegmentsSorted keeps
 * the order of the rows, while groupSegmentsIntoTracks builds rows anew and takes zIndex and
 * volume from maps keyed by type and track name. trackLayerMetadata produces maps with keys of
 * that same form. The coding tests encode a value, sometimes edit the JSON, and decode it again to
 * show which members are optional, dropped or required.
 */
#include "shared/timeline-model/TimelineModel.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;

namespace {

// Without an id the segment gets a random one, so a test that depends on the order of ids has to
// pass its own.
SegmentModel segment(AssetModelType type, const QString &track, double start, const char *id = nullptr)
{
    SegmentModel s;
    s.id = id ? QUuid(QString::fromLatin1(id)) : QUuid::createUuid();
    s.type = type;
    s.trackName = track;
    s.targetStart = start;
    s.duration = 1;
    return s;
}

// Rows stay in the order given: the audio clip at 1 comes last because its row does. Within V the
// two clips at 2 are ordered by id, where 9 comes before B, although the row was given them the
// other way round.
TEST(TrackRowModel, FlatteningKeepsTracksApartAndOrdersEachByStartThenId)
{
    const auto a = segment(AssetModelType::video, QStringLiteral("V"), 5);
    const auto b = segment(AssetModelType::audio, QStringLiteral("A"), 1);
    const auto letter = segment(AssetModelType::video, QStringLiteral("V"), 2, "B0000000-0000-0000-0000-000000000000");
    const auto digit = segment(AssetModelType::video, QStringLiteral("V"), 2, "90000000-0000-0000-0000-000000000000");
    const QList<TrackRowModel> tracks = {
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), std::nullopt, std::nullopt,
                            {a, letter, digit}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("A"), std::nullopt, std::nullopt,
                            {b})};
    const QList<SegmentModel> flat = TrackRowModel::allSegmentsSorted(tracks);
    ASSERT_EQ(flat.size(), 4);
    EXPECT_EQ(flat[0].id, digit.id);
    EXPECT_EQ(flat[1].id, letter.id);
    EXPECT_EQ(flat[2].id, a.id);
    EXPECT_EQ(flat[3].id, b.id);
    EXPECT_TRUE(TrackRowModel::allSegmentsSorted({}).isEmpty());
}

TEST(TrackRowModel, RegroupingOrdersRowsByEarliestSegmentAndTakesLayerMaps)
{
    const QList<SegmentModel> flat = {segment(AssetModelType::video, QStringLiteral("V"), 10),
                                      segment(AssetModelType::audio, QStringLiteral("A"), 0),
                                      segment(AssetModelType::image, QStringLiteral("I"), 3),
                                      segment(AssetModelType::video, QStringLiteral("V"), 4)};
    const TimelineModel empty = TrackRowModel::groupSegmentsIntoTracks(flat, {}, {}, {});
    ASSERT_EQ(empty.tracks.size(), 3);
    EXPECT_EQ(empty.tracks[0].trackName, QStringLiteral("A"));
    EXPECT_EQ(empty.tracks[0].zIndex, -1);
    EXPECT_EQ(empty.tracks[1].trackName, QStringLiteral("I"));
    EXPECT_EQ(empty.tracks[1].zIndex, 1);
    EXPECT_EQ(empty.tracks[2].zIndex, 0);
    EXPECT_EQ(empty.tracks[2].segments.size(), 2);
    EXPECT_EQ(empty.tracks[2].segments[0].targetStart, 4);
    EXPECT_FALSE(empty.tracks[0].volume.has_value());

    // Map keys join type and track name with a double colon. An entry replaces the default, so the
    // video row goes from 0 to 7.
    const TimelineModel mapped = TrackRowModel::groupSegmentsIntoTracks(
        flat, {}, {{QStringLiteral("video::V"), 7.0}}, {{QStringLiteral("audio::A"), 0.5}});
    EXPECT_EQ(mapped.tracks[2].zIndex, 7);
    EXPECT_EQ(mapped.tracks[0].volume, 0.5);
}

TEST(SegmentOrders, NonFiniteStartsGoLastAndSortsStayStable)
{
    // NaN compares false with everything, so a plain less-than on starts would not be a valid sort
    // order. The sort has to set non-finite values apart first.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QList<SegmentModel> segments;
    const double starts[] = {nan, 3, inf, 1, nan, -inf, 3, 2};
    for (double start : starts)
        segments.append(segment(AssetModelType::video, QStringLiteral("V"), start));
    const QList<SegmentModel> original = segments;

    QList<SegmentModel> byStart = segments;
    sortSegmentsByStart(byStart);
    // The numbers are positions in the input. The two clips at 3 keep their order, 1 before 6, and
    // negative infinity joins the tail instead of leading.
    const QList<int> expected = {3, 7, 1, 6, 0, 2, 4, 5}; // finite ascending (stable), then the rest in input order
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(byStart[i].id, original[expected[i]].id) << i;

    QList<SegmentModel> forTimeline = segments;
    // Four of the eight starts are finite, so the boundary lies at index 4. Ids are random here,
    // so the order of the two clips at 3 is left unchecked.
    sortSegmentsForTimeline(forTimeline);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(forTimeline[i].targetStart)) << i;
    for (int i = 4; i < forTimeline.size(); ++i)
        EXPECT_FALSE(std::isfinite(forTimeline[i].targetStart)) << i;
}

TEST(TimelineModelCoding, TrackFormAndRoundTrip)
{
    TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("main"));
    // Both flags are set so that their loss shows: they do not survive the round trip, and the
    // decoded track therefore differs from the one encoded.
    track.isMuted = true;
    track.isHidden = true;
    const nlohmann::json json = coding::encodeValue(track);
    EXPECT_FALSE(json.contains("type"));
    EXPECT_FALSE(json.contains("volume"));
    EXPECT_TRUE(json.at("segments").is_array());
    const TrackRowModel back = coding::decodeValue<TrackRowModel>(json);
    EXPECT_FALSE(back.isMuted);
    EXPECT_FALSE(back.isHidden);
    EXPECT_NE(back, track);

    nlohmann::json unsorted = json;
    // A track without a segments member decodes to an empty list, although encoding writes the
    // array even when it is empty.
    unsorted.erase("segments");
    EXPECT_TRUE(coding::decodeValue<TrackRowModel>(unsorted).segments.isEmpty());
    const SegmentModel late = segment(AssetModelType::video, QStringLiteral("main"), 5);
    const SegmentModel early1 = segment(AssetModelType::video, QStringLiteral("main"), 1);
    const SegmentModel early2 = segment(AssetModelType::video, QStringLiteral("main"), 1);
    // Decoding sorts by start and is stable: the clips at 1 come out as early1, early2, in the
    // order they were written, ahead of the clip at 5.
    unsorted["segments"] = coding::encodeValue(QList<SegmentModel>{late, early1, early2});
    const TrackRowModel sorted = coding::decodeValue<TrackRowModel>(unsorted);
    EXPECT_EQ(sorted.segments[0].id, early1.id);
    EXPECT_EQ(sorted.segments[1].id, early2.id);
    EXPECT_EQ(sorted.segments[2].id, late.id);

    TimelineModel timeline;
    timeline.tracks = {sorted};
    // Equality holds here because the decoded track is already sorted and has both flags at false,
    // the state that decoding restores.
    EXPECT_EQ(coding::decodeValue<TimelineModel>(coding::encodeValue(timeline)), timeline);
    // The tracks member alone is not enough to decode a timeline.
    EXPECT_THROW(coding::decodeValue<TimelineModel>(nlohmann::json::parse(R"({"tracks":[]})")), coding::DecodingError);
}

} // namespace

namespace {

// The sidebar toggle acts by type: it mutes an audio row, hides a video row and does nothing on a
// row without a type.
TEST(TrackRowModel, SidebarControlAndLayerMetadata)
{
    TrackRowModel untyped = TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("x"));
    untyped.toggleRealtimeSidebarControl();
    EXPECT_FALSE(untyped.isRealtimeSidebarControlOn());
    EXPECT_EQ(untyped.realtimeSidebarControlKind(), std::nullopt);

    TrackRowModel audio = TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("A"), 2.0, 0.5);
    audio.toggleRealtimeSidebarControl();
    EXPECT_TRUE(audio.isMuted);
    EXPECT_FALSE(audio.isHidden);
    TrackRowModel video = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 3.0, 0.7);
    video.toggleRealtimeSidebarControl();
    EXPECT_TRUE(video.isHidden);
    const TrackRowModel image = TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("I"), 4.0, 0.1);
    const TrackRowModel laterVideo = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("V"), 9.0, 0.2);

    // The untyped row adds no entry, and the two rows for video::V share a key, which leaves
    // three. The later row wins with 9 and 0.2. An image row contributes its zIndex but not its
    // volume, and muting does not change the 0.5 recorded for the audio row.
    const auto metadata = TrackRowModel::trackLayerMetadata({untyped, audio, video, image, laterVideo});
    EXPECT_EQ(metadata.zIndexByLayer.size(), 3);
    EXPECT_EQ(metadata.zIndexByLayer.value(QStringLiteral("video::V")), 9.0);
    EXPECT_EQ(metadata.volumeByLayer.value(QStringLiteral("video::V")), 0.2);
    EXPECT_EQ(metadata.volumeByLayer.value(QStringLiteral("audio::A")), 0.5);
    EXPECT_FALSE(metadata.volumeByLayer.contains(QStringLiteral("image::I")));
}

TEST(TimelineModelCoding, SmallRecords)
{
    const struct {
        const char *name;
        const char *json;
        // An unset status means the JSON must be rejected. Exactly one known case name has to be
        // present; unknown members are not counted, so "done" alone gives zero, while "success"
        // beside "other" gives one. What the case holds is ignored.
        std::optional<UploadUIStatusModel> status;
    } statuses[] = {
        {"empty object", "{}", std::nullopt},
        {"two cases", R"({"uploading":{},"failure":{}})", std::nullopt},
        {"only another member", R"({"done":{}})", std::nullopt},
        {"case with members and a stranger", R"({"success":{"x":1},"other":2})", UploadUIStatusModel::success},
    };
    for (const auto &c : statuses) {
        SCOPED_TRACE(c.name);
        const nlohmann::json json = nlohmann::json::parse(c.json);
        if (c.status) {
            EXPECT_EQ(coding::decodeValue<UploadUIStatusModel>(json), *c.status);
            continue;
        }
        // The exception is caught by hand because its text is checked as well as its type;
        // reaching ADD_FAILURE means the decode was wrongly accepted.
        try {
            coding::decodeValue<UploadUIStatusModel>(json);
            ADD_FAILURE() << "accepted";
        } catch (const coding::DecodingError &error) {
            EXPECT_NE(error.description().indexOf(QStringLiteral("Invalid number of keys found, expected one.")), -1);
        }
    }
    EXPECT_EQ(coding::encodeValue(UploadUIStatusModel::failure), nlohmann::json::parse(R"({"failure":{}})"));
    // A fractional frame rate is refused, not rounded to a whole number.
    EXPECT_THROW(coding::decodeValue<VideoSpecModel>(nlohmann::json::parse(R"({"width":1,"height":2,"frameRate":29.97})")),
                 coding::DecodingError);
    EXPECT_EQ(TimelineModel::empty().segmentCount(), 0);
}

} // namespace
