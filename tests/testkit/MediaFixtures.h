#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::testing {

// Real media made with ffmpeg and ImageMagick for tests that decode. Each maker writes into
// `folder` and gives the file's path; a failing tool fails the calling test through an empty path.

// The colour a colour clip shows during second `second` (0-based), as 0xRRGGBB; reversed clips
// show the colours of a ten-second clip backwards.
unsigned colourClipRgb(int second, bool reversed = false);

// An H.264 clip whose colour changes every second (colourClipRgb), so a frame's colour names its
// time; `seconds` whole seconds (at most 10) at `fps`.
QString makeColourClip(const QString &folder, const QString &name, int width = 1920, int height = 1080, int seconds = 10,
                       int fps = 30, bool reversed = false);
// A moving test pattern in H.264 as cameras write it: B-frames, a key frame every
// `keyFrameInterval` frames; `seconds` at `fps`.
QString makeCameraClip(const QString &folder, const QString &name, int width, int height, int seconds, int fps,
                       int keyFrameInterval);
// Every frame of the file's first video track as ffmpeg decodes it, in order: `width` × `height`
// RGBA pixels, top row first, each frame its own array; empty when ffmpeg fails. `filters`, when
// given, run before the conversion to RGBA.
QList<QByteArray> decodeFramesWithFFmpeg(const QString &file, int width, int height, const QString &filters = {});
// Two 2 s 1080p30 clips of one colour each, red and blue, for the middle of a dissolve between
// them: pure ones, or, `beyondRGB`, ones whose YUV holds more than RGB can (their YUV made with
// BT.601 and tagged BT.709, as a camera's saturated colours under grain reach past RGB's range:
// red decodes as 255 24 0 once clipped). With the half mix of their pictures as ffmpeg decodes
// them to RGB, as 0xRRGGBB; empty paths when ffmpeg fails.
struct DissolveColourClips {
    QString red;
    QString blue;
    unsigned halfMix = 0;
};
DissolveColourClips makeDissolveColourClips(const QString &folder, bool beyondRGB);
// A 320 × 240 test pattern of one second whose track asks for a 90° turn.
QString makeRotatedClip(const QString &folder);
// A 64 × 64, 30 fps H.264 movie of one second whose picture is red, blue, red and blue for a
// quarter second each: where a route takes a looping sticker's time.
QString makeQuarterColourMovie(const QString &folder, const QString &name);
// A 64 × 64 GIF of one second, "quarters.gif", whose four pictures show a quarter second each
// (red, green, blue, yellow), and the 30 fps H.264 movie made of it, "quarters.mp4", as an
// animated sticker's converted file: where a GIF sticker's routes take its time. Empty paths when
// ffmpeg fails.
struct QuarterColourGif {
    QString gif;
    QString movie;
};
QuarterColourGif makeQuarterColourGif(const QString &folder);
// A two-second PNG-in-QuickTime clip of half-transparent red (RGBA).
QString makeAlphaClip(const QString &folder);
// A sine tone of `seconds` at 440 Hz, amplitude 1/8, in WAVE.
QString makeTone(const QString &folder, double seconds = 3);
// A 160 × 120, 30 fps clip of `seconds` with sound: black and silent but for a white flash and a
// 1 kHz beep at half full scale, both over [`at`, `at` + 0.1) s of the clip, and again every
// `period` seconds after when it is above 0. Where a route shows its picture and its sound of one
// source moment, and at what speed it plays.
QString makeFlashBeepClip(const QString &folder, const QString &name, double seconds, double at, double period = 0);
// A 320 × 180 clip of `seconds` at `fps` with sound in one long group of pictures as x264 writes
// it by default (a key frame in 250 pictures, three B-pictures between the others, the middle one
// referred to; no key frame where the picture changes at once): the upper half shows the frame's
// number in ten bits, bit k white in the k-th of ten columns from the left, and the lower half
// flashes white with a 1 kHz beep at half full scale over the first tenth of every half second.
QString makeCountedFlashBeepClip(const QString &folder, const QString &name, double seconds, int fps);
// In a file of a constant frame rate whose picture and sound start at 0: the time of the first
// frame from `after` s on whose centre is bright, and of the first sound from then on louder than
// a tenth of full scale; -1 for either when there is none.
double firstFlashSeconds(const QString &file, double after = 0);
double firstBeepSeconds(const QString &file, double after = 0);
// The same for every flash and every beep from `after` s on: the time each begins.
QList<double> flashOnsets(const QString &file, double after = 0);
QList<double> beepOnsets(const QString &file, double after = 0);
// Expects `count` flashes a second apart from `first` s and a beep with each (within one and a
// half frames at 30 fps): the flashes and beeps of makeFlashBeepClip's period of 1 s played at
// their own speed. Beeps past the last flash are not looked at.
void expectFlashesWithBeepsASecondApart(const QList<double> &flashes, const QList<double> &beeps, double first, qsizetype count);

// What ffprobe says of `entries` ("format=duration", "stream=width,height") of the chosen
// streams, one value a line, trimmed; empty when it says nothing.
QString probeMedia(const QString &file, const QString &entries, const QString &streams = QStringLiteral("v:0"));

// Runs a tool to its end; its standard error when it fails, else an empty string.
QString runMediaTool(const QString &program, const QStringList &arguments);

} // namespace quorvel::testing
