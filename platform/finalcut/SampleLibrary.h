#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// Builds a sample library bundle from a few short clips that ffmpeg generates (test patterns
// with a tone): one event holding the clips as browser clips and one project that lays them
// end to end. Used by the demo and by tests. Throws FinalCutError.
struct SampleLibraryOptions {
    QString eventName = QStringLiteral("Day 1");
    QString projectName = QStringLiteral("Rough Cut");
    int clipCount = 2;
    int clipSeconds = 2;
    int width = 640;
    int height = 360;
    int framesPerSecond = 25;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

namespace SampleLibrary {
// Creates "<bundlePath>" (which must not exist yet) and saves it.
void build(const QString &bundlePath, const SampleLibraryOptions &options = {});
} // namespace SampleLibrary

} // namespace quorvel
