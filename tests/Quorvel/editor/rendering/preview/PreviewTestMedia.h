#pragma once

#include <QImage>
#include <QString>

namespace quorvel::testing {

// The media the preview tests decode, made once per test process with ffmpeg.
struct PreviewTestMedia {
    QString colourClip;         // 1920 × 1080, 10 s, 30 fps; colourClipRgb(second) each second
    QString reversedColourClip; // the same, colours backwards
    QString rotatedClip;        // 320 × 240 turned 90°
    QString alphaClip;          // 320 × 240 RGBA
    QString tone;               // 3 s sine
    QString folder;

    static const PreviewTestMedia &get();
};

// Whether the picture's centre shows `rgb` (within the error of a YUV round trip).
bool showsColour(const QImage &image, unsigned rgb);

} // namespace quorvel::testing
