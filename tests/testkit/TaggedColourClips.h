#pragma once

// Footage that says its colour the way cameras, phones and finishing tools write it: BT.709 in
// limited and full range, 10-bit HEVC, DNxHR in QuickTime, an HLG BT.2020 clip, a
// tag only the container carries, and an SD BT.601 control. Each is a moving 320 × 240 test
// pattern of colour bars and gradients, 12 frames at 30 fps, whose YUV was made with the matrix
// and range it is tagged with.

#include "tests/testkit/MediaFixtures.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel::testing {

struct TaggedColourClip {
    const char *name; // the file's name, its extension the container
    QStringList encoding; // ffmpeg's output options after the pattern
    QStringList remux; // when not empty, a stream copy with these options makes the clip
    const char *matrix; // what ffprobe then says of the stream: color_space
    const char *range; // color_range
    const char *readAs = nullptr; // the matrix ffmpeg must be told to read the clip with, if any
};

inline QStringList taggedColourOptions(const char *matrix, const char *primaries, const char *transfer, const char *range)
{
    return {QStringLiteral("-colorspace"), QLatin1String(matrix), QStringLiteral("-color_primaries"), QLatin1String(primaries),
            QStringLiteral("-color_trc"), QLatin1String(transfer), QStringLiteral("-color_range"), QLatin1String(range)};
}

// The YUV of the pattern made with `matrix` in `range` ("tv" or "pc") as `pixelFormat`.
inline QStringList taggedColourPicture(const char *matrix, const char *range, const char *pixelFormat)
{
    return {QStringLiteral("-vf"),
            QStringLiteral("scale=out_color_matrix=%1:out_range=%2,format=%3").arg(QLatin1String(matrix), QLatin1String(range), QLatin1String(pixelFormat))};
}

inline std::vector<TaggedColourClip> taggedColourClips()
{
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                           QStringLiteral("-crf"), QStringLiteral("12")};
    const QStringList x265{QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-crf"), QStringLiteral("12"), QStringLiteral("-x265-params"), QStringLiteral("log-level=error"),
                           QStringLiteral("-tag:v"), QStringLiteral("hvc1")};
    return {
        {"h264-bt709-limited.mp4", taggedColourPicture("bt709", "tv", "yuv420p") + x264 + taggedColourOptions("bt709", "bt709", "bt709", "tv"), {}, "bt709", "tv"},
        {"h264-bt709-full.mp4", taggedColourPicture("bt709", "pc", "yuv420p") + x264 + taggedColourOptions("bt709", "bt709", "bt709", "pc"), {}, "bt709", "pc"},
        {"hevc-main10-bt709.mp4", taggedColourPicture("bt709", "tv", "yuv420p10le") + x265 + taggedColourOptions("bt709", "bt709", "bt709", "tv"), {}, "bt709", "tv"},
        {"hevc-main10-bt709-full.mp4", taggedColourPicture("bt709", "pc", "yuv420p10le") + x265 + taggedColourOptions("bt709", "bt709", "bt709", "pc"), {}, "bt709", "pc"},
        {"hevc-main10-hlg-bt2020.mp4",
         taggedColourPicture("bt2020", "tv", "yuv420p10le") + x265 + taggedColourOptions("bt2020nc", "bt2020", "arib-std-b67", "tv"), {}, "bt2020nc", "tv"},
        {"dnxhr-bt709.mov",
         taggedColourPicture("bt709", "tv", "yuv422p") + QStringList{QStringLiteral("-c:v"), QStringLiteral("dnxhd"), QStringLiteral("-profile:v"), QStringLiteral("dnxhr_sq")}
             + taggedColourOptions("bt709", "bt709", "bt709", "tv"),
         {}, "bt709", "tv"},
        // The pictures say nothing; only the QuickTime track's colour atom says BT.709.
        {"h264-bt709-container-only.mov", taggedColourPicture("bt709", "tv", "yuv420p") + x264,
         taggedColourOptions("bt709", "bt709", "bt709", "tv"), "bt709", "unknown"},
        // The same of HEVC, whose decoder says nothing where the bitstream says nothing: ffmpeg's
        // tools read it as BT.601 and must be told what the atom says.
        {"hevc-main10-bt709-container-only.mov", taggedColourPicture("bt709", "tv", "yuv420p10le") + x265,
         taggedColourOptions("bt709", "bt709", "bt709", "tv"), "unknown", "tv", "bt709"},
        {"h264-bt601-sd.mp4", taggedColourPicture("bt601", "tv", "yuv420p") + x264 + taggedColourOptions("smpte170m", "smpte170m", "smpte170m", "tv"), {}, "smpte170m", "tv"},
    };
}

// Makes `clip` in `folder` and gives its path; empty when ffmpeg fails. `pattern`, an ffmpeg
// source of 320 × 240 at 30 fps (a flat colour, say), replaces the test pattern.
inline QString makeTaggedColourClip(const QString &folder, const TaggedColourClip &clip,
                                    const QString &pattern = QStringLiteral("testsrc2=s=320x240:r=30:d=0.4"))
{
    const QString path = QDir(folder).filePath(QLatin1String(clip.name));
    const QString made = clip.remux.isEmpty() ? path : QDir(folder).filePath(QStringLiteral("untagged-") + QLatin1String(clip.name));
    const QStringList source{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), pattern};
    if (!runMediaTool(QStringLiteral("ffmpeg"), source + clip.encoding + QStringList{made}).isEmpty())
        return {};
    if (clip.remux.isEmpty())
        return path;
    const QStringList copy{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), made, QStringLiteral("-c"), QStringLiteral("copy")};
    return runMediaTool(QStringLiteral("ffmpeg"), copy + clip.remux + QStringList{path}).isEmpty() ? path : QString();
}

// Every frame of the clip at `path` as ffmpeg converts it to RGBA (decodeFramesWithFFmpeg), told
// the clip's matrix where its own reading loses it.
inline QList<QByteArray> decodeTaggedColourClipWithFFmpeg(const QString &path, const TaggedColourClip &clip)
{
    return decodeFramesWithFFmpeg(path, 320, 240, clip.readAs ? QStringLiteral("scale=in_color_matrix=") + QLatin1String(clip.readAs) : QString());
}

} // namespace quorvel::testing
