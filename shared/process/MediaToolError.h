#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/process/TerminalServiceError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace quorvel {

// The failures of a run of one outside tool (ffmpeg, ffprobe, ImageMagick): the runner's
// failures without its command text, and a tool that could not be found. Each tool has its own
// error type (MediaToolServiceError<Tool>); this base holds what they share.
class MediaToolError : public QuorvelError {
public:
    enum class Case { spawnFailed, nonZeroExit, timedOut, binaryNotFound };

    Case errorCase() const { return m_case; }
    // spawnFailed: the launch error's description.
    const QString &message() const { return m_text; }
    std::int32_t status() const { return m_status; }
    // nonZeroExit: the tool's whole standard error.
    const QString &standardError() const { return m_text; }
    double timeoutSeconds() const { return m_seconds; }

    QString errorDescription() const;
    QString description() const { return errorDescription(); }
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    MediaToolError(const char *toolName, const char *binaryNotFoundText, Case errorCase, QString text,
                   std::int32_t status, double seconds);

private:
    const char *m_toolName;
    const char *m_binaryNotFoundText;
    Case m_case;
    QString m_text;
    std::int32_t m_status;
    double m_seconds;
    QByteArray m_what;
};

// `Tool` names the tool: `static constexpr const char *name` ("FFmpeg") and
// `static constexpr const char *binaryNotFoundText`.
template <class Tool>
class MediaToolServiceError : public MediaToolError {
public:
    static MediaToolServiceError spawnFailed(const QString &message)
    {
        return MediaToolServiceError(Case::spawnFailed, message, 0, 0);
    }
    static MediaToolServiceError nonZeroExit(std::int32_t status, const QString &standardError)
    {
        return MediaToolServiceError(Case::nonZeroExit, standardError, status, 0);
    }
    static MediaToolServiceError timedOut(double seconds) { return MediaToolServiceError(Case::timedOut, {}, 0, seconds); }
    static MediaToolServiceError binaryNotFound() { return MediaToolServiceError(Case::binaryNotFound, {}, 0, 0); }

    // The runner's error case by case; its command text is dropped.
    static MediaToolServiceError fromTerminalError(const TerminalServiceError &error)
    {
        switch (error.errorCase()) {
        case TerminalServiceError::Case::executableMissing: return binaryNotFound();
        case TerminalServiceError::Case::spawnFailed: return spawnFailed(error.text());
        case TerminalServiceError::Case::nonZeroExit: return nonZeroExit(error.status(), error.standardError());
        case TerminalServiceError::Case::timedOut: return timedOut(error.timeoutSeconds());
        }
        return spawnFailed(error.text());
    }

private:
    MediaToolServiceError(Case errorCase, QString text, std::int32_t status, double seconds)
        : MediaToolError(Tool::name, Tool::binaryNotFoundText, errorCase, std::move(text), status, seconds)
    {
    }
};

struct FFmpegTool {
    static constexpr const char *name = "FFmpeg";
    static constexpr const char *binaryNotFoundText =
        "FFmpeg binary was not found in the bundled or app-managed runtime.";
};
struct FFprobeTool {
    static constexpr const char *name = "FFprobe";
    static constexpr const char *binaryNotFoundText =
        "FFprobe binary was not found in the bundled or app-managed runtime.";
};
struct ImageMagickTool {
    static constexpr const char *name = "ImageMagick";
    static constexpr const char *binaryNotFoundText = "ImageMagick (magick) binary was not found in the bundle or PATH.";
};

using FFmpegServiceError = MediaToolServiceError<FFmpegTool>;
using FFprobeServiceError = MediaToolServiceError<FFprobeTool>;
using MagickImageServiceError = MediaToolServiceError<ImageMagickTool>;

} // namespace quorvel
