#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRecords.h"

#include "shared/process/AssetModelType.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/SegmentTextAlignment.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quorvel {

// The intermediate model of one exported FCPXML document: every value the writer prints is
// already here, in the writer's units (frames at `fps`, rational seconds for probed timing,
// FCPXML placement values and finished texts). Plain values; records refer to each other only
// by identifier. The builder makes one per export; the writer reads it without the draft.
struct FCPXMLSemanticPlan {
    struct RationalTime {
        qint64 numerator = 0;
        qint64 denominator = 1;
        bool operator==(const RationalTime &) const = default;
    };

    // One media file, written as an asset.
    struct Resource {
        struct SourceTiming {
            RationalTime start;
            RationalTime duration;
            bool operator==(const SourceTiming &) const = default;
        };
        struct SourceFormat {
            QString name;
            RationalTime frameDuration;
            int width = 0;
            int height = 0;
            // The pixel aspect of anamorphic media (4:3 for HDV's 1440 stored pixels a line); 1:1
            // for square pixels.
            int pixelAspectH = 1;
            int pixelAspectV = 1;
            bool operator==(const SourceFormat &) const = default;
        };
        // The first sound track as stored: its sample rate and channel count.
        struct SourceAudio {
            int sampleRate = 0;
            int channels = 0;
            bool operator==(const SourceAudio &) const = default;
        };

        QString id;
        QString name;
        QUrl url;
        qint64 durationFrames = 0;
        bool hasVideo = false;
        bool hasAudio = false;
        bool isStill = false;
        std::optional<SourceTiming> sourceTiming;
        std::optional<SourceFormat> sourceFormat;
        std::optional<SourceAudio> sourceAudio;
        bool operator==(const Resource &) const = default;
    };

    // A clip of a whole asset placed in the event beside the project.
    struct EventClip {
        QString resourceID;
        QString name;
        qint64 sourceStartFrames = 0;
        qint64 durationFrames = 0;
        bool hasVideo = false;
        bool hasAudio = false;
        bool isStill = false;
        std::optional<QUuid> assetKey;
        bool operator==(const EventClip &) const = default;
    };

    // Position from the frame centre (x right, y up): percent of the frame height, or pixels of a
    // 1080-line frame for titles.
    struct Transform {
        double positionX = 0;
        double positionY = 0;
        double scaleX = 1;
        double scaleY = 1;
        double rotation = 0;
        bool operator==(const Transform &) const = default;
    };
    struct TransformKeyframe {
        qint64 timeFrames = 0;
        Transform transform;
        bool operator==(const TransformKeyframe &) const = default;
    };
    struct TransformKeyframes {
        QList<TransformKeyframe> keyframes;
        bool operator==(const TransformKeyframes &) const = default;
    };
    struct Crop {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        bool operator==(const Crop &) const = default;
    };
    struct TimeMap {
        qint64 outputDurationFrames = 0;
        qint64 sourceStartFrames = 0;
        qint64 sourceDurationFrames = 0;
        qint64 incomingHandleFrames = 0;
        qint64 outgoingHandleFrames = 0;
        bool operator==(const TimeMap &) const = default;
    };
    struct TextStyle {
        QString fontName;
        double fontSize = 0;
        QString fontColor; // "r g b a", each 0…1
        SegmentTextAlignment alignment = SegmentTextAlignment::center;
        std::optional<QString> strokeColor;
        std::optional<double> strokeWidth;
        bool operator==(const TextStyle &) const = default;
    };
    // Exists only when at least one of the two lengths does.
    struct FadeEnvelope {
        std::optional<qint64> fadeInDurationFrames;
        std::optional<qint64> fadeOutDurationFrames;
        SegmentFadeCurve curve = SegmentFadeCurve::linear;
        bool operator==(const FadeEnvelope &) const = default;
    };
    struct MetadataPair {
        QString key;
        QString value;
        bool operator==(const MetadataPair &) const = default;
    };

    // One clip, title or caption.
    struct StoryElement {
        enum class Kind { assetClip, video, title, caption };

        QString id;
        QUuid segmentID;
        Kind kind = Kind::assetClip;
        std::optional<VideoLayoutPreset> layoutPreset;
        QString name;
        std::optional<QString> resourceID;
        qint64 timelineStartFrames = 0;
        qint64 sourceStartFrames = 0;
        qint64 durationFrames = 0;
        std::optional<QString> videoRole;
        std::optional<QString> audioRole;
        std::optional<QString> role;
        std::optional<QString> conformMode;
        std::optional<Transform> transform;
        std::optional<TransformKeyframes> transformKeyframes;
        std::optional<Crop> crop;
        std::optional<double> opacity;
        std::optional<FadeEnvelope> opacityFade;
        std::optional<double> volume;
        std::optional<FadeEnvelope> audioFade;
        std::optional<TimeMap> timeMap;
        QList<FCPXMLNativeMappingRegistry::VideoFilterMapping> videoFilters;
        std::optional<QString> text;
        std::optional<TextStyle> textStyle;
        QList<MetadataPair> metadata;
        QString note;
        // The start in the source on the media's own grid (its frames, or its samples for
        // sound), in seconds with the start timecode: written as it is, so that a start the media
        // can hold reads back unchanged whatever the project's rate.
        std::optional<RationalTime> sourceStartTime;
        // "audio" for a sound clip of media that also holds picture: only its sound is used.
        std::optional<QString> sourceEnable;
        bool operator==(const StoryElement &) const = default;
    };

    // One element of a track's storyline.
    struct TimelineItem {
        enum class Kind { gap, story, transition };

        Kind kind = Kind::gap;
        qint64 offsetFrames = 0;
        std::optional<QString> offsetTime; // a finished time text written in place of offsetFrames
        qint64 durationFrames = 0;
        std::optional<StoryElement> story;
        std::optional<QString> transitionName;
        std::optional<FCPXMLNativeMappingRegistry::TransitionMapping> transitionMapping;
        bool operator==(const TimelineItem &) const = default;
    };

    // One exported editor track: audio tracks on lanes -1, -2, …, the others on 1, 2, ….
    struct Track {
        QUuid id;
        QString name;
        std::optional<AssetModelType> type;
        qint64 lane = 1;
        double zIndex = 0;
        QList<TimelineItem> items;
        bool operator==(const Track &) const = default;
    };

    QString sequenceName;
    int width = 0;
    int height = 0;
    // Frames are counted at `fps` a second; for a sequence whose frame duration is a fraction
    // (1001/30000 s, kept in `frameDuration`) `fps` is its denominator, one count a tick of that clock.
    int fps = 0;
    qint64 durationFrames = 1;
    QList<Resource> resources;
    QList<EventClip> eventClips;
    QList<Track> tracks;
    bool includesBasicTitleEffect = false;
    QStringList warnings;
    // The sequence's frame duration when it is a fraction of a second rather than 1/fps.
    std::optional<RationalTime> frameDuration;

    bool operator==(const FCPXMLSemanticPlan &) const = default;
};

} // namespace quorvel
