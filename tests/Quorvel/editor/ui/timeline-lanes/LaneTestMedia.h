#pragma once

#include <QImage>
#include <QString>

namespace quorvel::testing {

// The media the clip-preview tests decode, each made with ffmpeg the first time a test asks for
// it (an empty path when the tool failed).
struct LaneTestMedia {
    static QString colourClip();   // 320 × 180, 4 s at 30 fps; colourClipRgb(second) each second
    static QString image();        // 1600 × 1200 PNG of imageRgb
    static QString envelopeTone(); // 2 s: a loud 440 Hz sine for the first second, then silence
    static QString talkingClip();  // 320 × 180 grey video of 2 s carrying the envelope tone as its sound
    static QString longTone();     // 10 minutes of a steady 440 Hz sine
    static QString hourTone();     // an hour of it, sampled at 4 kHz
    static constexpr unsigned imageRgb = 0x2050e0;
};

// Whether a colour is within a few steps of 0xRRGGBB per channel (a YUV round trip and blending).
bool nearRgb(const QColor &seen, unsigned rgb, int tolerance = 10);

} // namespace quorvel::testing
