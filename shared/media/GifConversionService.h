#pragma once

#include "shared/media/MediaError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct GifConversionAnalysis {
    bool isAnimated = false;
    int frameCount = 1;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> duration; // summed frame delays, when above 0

    bool operator==(const GifConversionAnalysis &) const = default;
};

class GifConversionError : public MediaError {
public:
    enum class Case { analyzeFailed, conversionFailed, fileNotFound };

    static GifConversionError analyzeFailed(const QString &text);
    static GifConversionError conversionFailed(const QString &text);
    static GifConversionError fileNotFound(const QString &path);

    Case errorCase() const { return m_case; }

private:
    GifConversionError(Case errorCase, QString description) : MediaError(std::move(description)), m_case(errorCase) {}
    Case m_case;
};

class GifConversionServiceProtocol {
public:
    virtual ~GifConversionServiceProtocol() = default;
    virtual GifConversionAnalysis analyze(const QString &path) const = 0;
    virtual void convert(const QString &sourcePath, const QString &outputPath, const GifConversionAnalysis &analysis) const = 0;
};

// Turns GIF and WebP files into media the editor handles natively: an animated one into a
// ProRes 4444 movie with alpha, a still one into a PNG. GIF timing is read from the file's own
// blocks; WebP is decoded with Qt's image plugins (ffmpeg cannot read animated WebP), its frames
// handed to ffmpeg as a PNG sequence. Runs block the calling thread.
class GifConversionService : public GifConversionServiceProtocol {
public:
    static constexpr double ffmpegTimeoutSeconds = 1800;

    GifConversionAnalysis analyze(const QString &path) const override;
    void convert(const QString &sourcePath, const QString &outputPath, const GifConversionAnalysis &analysis) const override;

    // The arguments of an animated conversion; `input` is the ffmpeg input part ("-i" and the
    // file, with "-framerate" first for a frame sequence).
    static QStringList animatedArguments(const QStringList &input, const QString &outputPath,
                                         const GifConversionAnalysis &analysis);
    // frameCount ÷ duration clamped to 1…60, with two decimals; nothing unless timed and animated.
    static std::optional<QString> frameRateArgument(const GifConversionAnalysis &analysis);
};

// The "gif_conversion" command: its report goes to the application log. Returns the exit status.
int runGifConversionCommand(const QStringList &arguments);
// The command's usage lines, each ended by a line feed.
QString gifConversionUsage();

} // namespace quorvel
