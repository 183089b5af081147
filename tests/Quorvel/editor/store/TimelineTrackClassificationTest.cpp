/*
 * Checks which tracks count as visual and which track is chosen as the spine. A helper builds
 * tracks whose segments carry only an id and a type, and the spine tests turn them into candidates
 * or fill candidates in directly to force ties.
 */
#include "Quorvel/editor/store/timeline-rules/TimelineTrackClassification.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::TimelineTrackClassification;

namespace {

TrackRowModel classifiedTrack(const QString &name, std::optional<AssetModelType> type, QList<AssetModelType> segmentTypes = {},
                    double zIndex = 0)
{
    QList<SegmentModel> segments;
    for (AssetModelType segmentType : segmentTypes) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = segmentType;
        segments.append(segment);
    }
    return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, std::nullopt, segments);
}

TEST(TimelineTrackClassification, VisualTracks)
{
    // The types of the segments can make a track visual even when its own type is text or audio.
    // Sticker content does not, and neither does the name "Video" on a track with no types listed.
    EXPECT_TRUE(isVisualTrack(classifiedTrack(QStringLiteral("t"), AssetModelType::text, {AssetModelType::image})));
    EXPECT_TRUE(isVisualTrack(classifiedTrack(QStringLiteral("a"), AssetModelType::audio, {AssetModelType::video})));
    EXPECT_FALSE(isVisualTrack(classifiedTrack(QStringLiteral("s"), AssetModelType::sticker, {AssetModelType::sticker})));
    EXPECT_FALSE(isVisualTrack(QStringLiteral("Video"), {}));
    EXPECT_TRUE(isVisualTrack(QStringLiteral("Video"), {QStringLiteral("video")}));
}

TEST(TimelineTrackClassification, SpineChoice)
{
    // The track named main wins over B-roll although its zIndex is higher, 3 against -5, and its
    // name matches despite the spaces and the capital. The audio track called main has the lowest
    // zIndex of all but is never eligible, so alone it yields no spine.
    const TrackRowModel low = classifiedTrack(QStringLiteral("B-roll"), AssetModelType::video, {}, -5);
    const TrackRowModel main = classifiedTrack(QStringLiteral(" Main "), std::nullopt, {AssetModelType::video}, 3);
    const TrackRowModel audioMain = classifiedTrack(QStringLiteral("main"), AssetModelType::audio, {AssetModelType::audio}, -9);
    EXPECT_EQ(spineCandidate({SpineCandidate::of(low, 0), SpineCandidate::of(audioMain, 1), SpineCandidate::of(main, 2)}),
              main.id);
    EXPECT_EQ(spineCandidate({SpineCandidate::of(audioMain, 0), SpineCandidate::of(low, 1)}), low.id);
    EXPECT_EQ(spineCandidate({SpineCandidate::of(audioMain, 0)}), std::nullopt);

    // With equal numbers the name decides, and "A" comes before "a" even though it is listed
    // second. When the names match too, the smaller id wins, which keeps the choice independent of
    // list order.
    const SpineCandidate upper{QUuid::createUuid(), QStringLiteral("A"), 0, 0, true};
    const SpineCandidate lower{QUuid::createUuid(), QStringLiteral("a"), 0, 0, true};
    EXPECT_EQ(spineCandidate({lower, upper}), upper.id);
    SpineCandidate twinA{QUuid(QStringLiteral("20000000-0000-0000-0000-000000000000")), QStringLiteral("x"), 0, 0, true};
    SpineCandidate twinB{QUuid(QStringLiteral("10000000-0000-0000-0000-000000000000")), QStringLiteral("x"), 0, 0, true};
    EXPECT_EQ(spineCandidate({twinA, twinB}), twinB.id);
    SpineCandidate notANumber = twinA;
    notANumber.zIndex = std::numeric_limits<double>::quiet_NaN();
    // Listed second, twinB would win on its id as above, but the NaN prevents it from displacing
    // the first candidate.
    EXPECT_EQ(spineCandidate({notANumber, twinB}), notANumber.id) << "a NaN zIndex keeps the current best";
}

} // namespace
