#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quorvel {

// What the FFmpeg export asks of one media file, read in one opening of it.
struct ExportMediaFacts {
    bool readable = false;
    bool hasAudio = false;
    std::optional<int> audioChannels;
    std::optional<QSizeF> displayedSize;
    double pixelAspect = 1;
    bool otherMatrix = false; // a picture stream that is not BT.709 YUV, or does not say
    QString containerColour;  // see ExportMediaProbe::containerColourFilter
    std::optional<double> playingLength;
    // The longest one picture of the first picture stream shows, in seconds (its slowest frame
    // rate); none where the stream says nothing of its rate.
    std::optional<double> frameSeconds;
    // Whether FFmpeg's clock of the file starts at 0: the first picture and the first sound are
    // shown at 0, which FFmpeg's seek and cut in the file are measured from.
    bool startsAtZero = false;
    // Whether every fact above came from the file's header, as FFmpeg reads it before probing
    // its streams (see MP4MediaFacts).
    bool readFromHeader = false;
};

// libavformat's reading of any file FFmpeg opens, and libavutil's of FFmpeg's colour names: the
// "export-media-probe" module, loaded on first use, so that an export whose media the program
// reads itself never maps FFmpeg's libraries.
class ExportMediaProbing {
public:
    virtual ~ExportMediaProbing() = default;
    virtual ExportMediaFacts probe(const QString &path) const = 0;
};

namespace ExportMediaProbeModule {
inline constexpr const char *moduleName = "export-media-probe";
inline constexpr const char *entryPoint = "quorvel_export_media_probe";
} // namespace ExportMediaProbeModule

// The module's interface, loaded at the first call. Throws LoadableModuleError.
const ExportMediaProbing &exportMediaProbing();

} // namespace quorvel
