#pragma once

#include <QString>

namespace quorvel {

// A movie made by ffmpeg from its generated sources (a test pattern and a tone): the clips of
// sample libraries and the stand-in's renders, which draw no real effects.
struct PlaceholderMovieOptions {
    double seconds = 1;
    int width = 640;
    int height = 360;
    int framesPerSecond = 25;
    const char *pattern = "testsrc2";
    int toneHz = 440;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

namespace PlaceholderMovie {
// Writes the movie (H.264 and AAC in a QuickTime file) to path. Throws FinalCutError.
void render(const QString &path, const PlaceholderMovieOptions &options);
} // namespace PlaceholderMovie

} // namespace quorvel
