#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace quorvel {

struct AssetModel;
struct SegmentModel;

// A video source's start timecode, length and Final Cut video format, read with FFmpeg's
// libavformat (the media library of this platform) and, where its demuxer gives no timecode
// sample, from the file's own boxes. Every failure gives no value: the document is then written
// without it.
namespace FCPXMLSemanticPlanning {

using SourceTiming = FCPXMLSemanticPlan::Resource::SourceTiming;
using SourceFormat = FCPXMLSemanticPlan::Resource::SourceFormat;
using SourceAudio = FCPXMLSemanticPlan::Resource::SourceAudio;

struct SourceProbe {
    std::optional<SourceTiming> timing;
    std::optional<SourceFormat> format;
    std::optional<SourceAudio> audio;
    bool operator==(const SourceProbe &) const = default;
};

// Video and audio assets only; others are not opened. An audio asset has only its sound probed.
SourceProbe probeSource(const AssetModel &asset, const QUrl &url);
// Seconds per frame of a nominal rate: 1001/24000, 1001/30000 and 1001/60000 near the NTSC
// rates, else 100/(rate × 100); none for a rate that is not positive and finite.
std::optional<FCPXMLSemanticPlan::RationalTime> frameDuration(double nominalFrameRate);
// "FFVideoFormat" + height + "p" + the rate text ("FFVideoFormat1080p2997").
QString formatName(qint64 height, const FCPXMLSemanticPlan::RationalTime &frameDuration);
// The source's start timecode in project frames (0 without timing).
qint64 timecodeStartFrames(const FCPXMLSemanticPlan::Resource &resource, qint64 fps);
// Where a segment starts in its source, in project frames, timecode included; image, text,
// subtitle and caption segments start at 0. None when the frame count leaves the 64-bit range.
std::optional<qint64> sourceStartFrames(const SegmentModel &segment, qint64 fps, const FCPXMLSemanticPlan::Resource *resource);
// What a media file holds: its length in seconds (none when the container gives none, or none
// that is finite) and whether it has a picture (a video stream that is not cover art) and an
// audio stream. None when libavformat cannot open it.
struct MediaSummary {
    std::optional<double> durationSeconds;
    bool hasVideoStream = false;
    bool hasAudioStream = false;
};
std::optional<MediaSummary> readMediaSummary(const QUrl &url);
// The length of a video, audio or sticker asset's media in frames; 0 when unknown.
qint64 mediaDurationFrames(const AssetModel &asset, const QUrl &url, qint64 fps);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
