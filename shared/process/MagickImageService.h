#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/process/MediaToolError.h"
#include "shared/process/TerminalProcessResult.h"
#include "shared/process/TerminalService.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// Runs ImageMagick for image edits through TerminalService: no log lines, no cache, no permits
// of its own (asynchronous runs share the runner's 16). Standard input is always closed at once.
//
// Debian's ImageMagick 6 has no "magick" program; where no "magick" candidate is executable its
// "convert" (which takes the same input, operations, output order) is used.
class MagickImageService {
public:
    MagickImageService() = delete;

    struct RunOptions {
        QMap<QString, QString> environment; // laid over the inherited environment
        std::optional<QString> workingDirectory;
        std::optional<double> timeout; // seconds; absent waits without limit
    };

    static const TerminalService::ExecutableDescriptor &descriptor();
    static std::optional<QUrl> executableURL(const std::optional<QString> &customPath = std::nullopt);

    static TerminalProcessResult run(const QStringList &arguments, const RunOptions &options = {});
    static QCoro::Task<TerminalProcessResult> runAsync(QStringList arguments, RunOptions options = {},
                                                       CancellationToken cancellation = CancellationToken());
    // The input path, the operation arguments, then the output path.
    static TerminalProcessResult run(const QString &inputPath, const QStringList &operations, const QString &outputPath,
                                     const RunOptions &options = {});
    static QCoro::Task<TerminalProcessResult> runAsync(QString inputPath, QStringList operations, QString outputPath,
                                                       RunOptions options = {},
                                                       CancellationToken cancellation = CancellationToken());
    // The operations as one command text; a leading "magick" word is kept as an operation.
    static TerminalProcessResult runCommandString(const QString &inputPath, const QString &commandString,
                                                  const QString &outputPath, const RunOptions &options = {});
    static QCoro::Task<TerminalProcessResult> runCommandStringAsync(QString inputPath, QString commandString,
                                                                    QString outputPath, RunOptions options = {},
                                                                    CancellationToken cancellation = CancellationToken());

    // The argument list of an input/operations/output run; a path that begins with "-" is passed
    // as "./" and the path, so that the tool reads it as a file, never as an option.
    static QStringList fileArguments(const QString &inputPath, const QStringList &operations, const QString &outputPath);
};

} // namespace quorvel
