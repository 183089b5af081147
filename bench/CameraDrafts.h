// The camera drafts the camera player benchmarks play, each a user's draft of the footage in
// CameraFootage.h: its clips on their tracks, the transitions between them, the inset's scale.
#pragma once

#include "bench/CameraFootage.h"

#include <QString>

#include <string>
#include <vector>

namespace quorvel::bench {

inline constexpr double kInsetScale = 0.4;

// A clip of a draft: `clip` from `sourceStart` over [start, start + duration) of `track`, with
// `transition` (one second) into the clip after it when named, drawn at `scale` of the canvas.
struct DraftClip {
    const CameraClip *clip;
    int track;
    double start;
    double duration;
    double sourceStart;
    QString transition;
    double scale = 1;
};

struct CameraDraft {
    std::string label;                // as the ratio lines print it
    double fps = 30;                  // the draft's rate, the media's
    std::vector<DraftClip> clips;     // under a title over the whole draft
    double length = 0;
    std::vector<double> cuts;         // the ends of the transitions' one-second windows
};

// Three camera layers at 30p: the first H.264 clip dissolving into the second and that into a
// later part of the first, each coming in two seconds into its group of pictures (60 and 62
// frames past its key frame), under the HEVC clip as a picture in picture (60 frames past its key
// frame).
inline CameraDraft threeLayers(const QString &transition = QStringLiteral("Dissolve"))
{
    CameraDraft draft{"canvas at 964x542, three camera layers at 30p (H.264 High dissolving, 2.7K HEVC Main10 inset) and a title",
                30, {}, 12, {5, 9}};
    draft.clips = {{&kFirst, 0, 0, 5, 5, transition},
                   {&kSecond, 0, 5, 4, 2.0, transition},
                   {&kFirst, 0, 9, 3, 8.6, {}},
                   {&kInset, 1, 0, 12, 2, {}, kInsetScale}};
    return draft;
}

// A 4K 30p camera clip (90 frames past its key frame) dissolving into variable-rate phone footage
// that wipes into 24p open-GOP footage (144 frames past its key frame), under a 1080p50 HEVC
// Main10 clip with groups of 250 pictures as a picture in picture (100 frames past its key frame).
inline CameraDraft fourK(double fourKStart = 3, double insetStart = 2)
{
    CameraDraft draft{"canvas at 964x542, a 4K camera clip dissolving into variable-rate phone footage that wipes into 24p open-GOP "
                      "footage, under a 1080p50 HEVC Main10 inset (groups of 250) and a title",
                      30, {}, 12, {5, 9}};
    draft.clips = {{&kFourK, 0, 0, 5, fourKStart, QStringLiteral("Dissolve")},
                   {&kPhone, 0, 5, 4, 6.2, QStringLiteral("Wipe_left")},
                   {&kOpenGroups, 0, 9, 3, 6.0, {}},
                   {&kFifty, 1, 0, 12, insetStart, {}, kInsetScale}};
    return draft;
}

// A 1080p60 10-bit 4:2:2 camera clip dissolving into a later part of itself 30 frames past its
// key frame, then into a 50p HEVC Main10 clip 150 frames into its group of 250 pictures.
inline CameraDraft sixty422()
{
    CameraDraft draft{"canvas at 964x542, a 1080p60 10-bit 4:2:2 camera clip dissolving into a later part of itself, then into "
                      "50p HEVC Main10 far into its group of pictures, and a title",
                      60, {}, 12, {5, 9}};
    draft.clips = {{&kSixty422, 0, 0, 5, 1, QStringLiteral("Dissolve")},
                   {&kSixty422, 0, 5, 4, 250.0 / 60 + 0.5, QStringLiteral("Dissolve")},
                   {&kFifty, 0, 9, 3, 8.0, {}}};
    return draft;
}

// One 1080p60 clip dissolving into later parts of itself, 213 and 225 frames past their key
// frames.
inline CameraDraft sixty()
{
    CameraDraft draft{"canvas at 964x542, a 1080p60 camera clip dissolving twice into later parts of itself, and a title", 60, {}, 12,
                {5, 9}};
    draft.clips = {{&kSixty, 0, 0, 5, 1, QStringLiteral("Dissolve")},
                   {&kSixty, 0, 5, 4, 15.3, QStringLiteral("Dissolve")},
                   {&kSixty, 0, 9, 3, 7.9, {}}};
    return draft;
}

// The two H.264 clips cut at 3 s with `transition`, the second coming in a second into its file.
inline CameraDraft twoClips(const QString &transition)
{
    CameraDraft draft{"", 30, {}, 5, {3}};
    draft.clips = {{&kFirst, 0, 0, 3, 5, transition}, {&kSecond, 0, 3, 2, 1, {}}};
    return draft;
}

} // namespace quorvel::bench
