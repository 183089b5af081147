#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace quorvel {

// One request of the "/ffmpeg/execute" route.
struct CLIToolRequest {
    QString command;
    std::optional<QStringList> batchInputs;
    double timeout = 60;
    bool useFFprobe = false;
};

// Runs ffmpeg or ffprobe for an agent in its workspace: one command, or one per batch input
// with "{input}", "{stem}" and "{ext}" filled in. A command text only supplies the argument
// list of the resolved tool; nothing ever goes through a shell.
class LocalAPIFFmpegService {
public:
    static constexpr double defaultTimeoutSeconds = 60;
    static constexpr double maxTimeoutSeconds = 600;

    // The request, or the one-line message that refuses it.
    static std::variant<CLIToolRequest, QString> parseRequest(const std::optional<QByteArray> &body);
    // Runs every command to its end, one after another, and gives the answer object. Blocks.
    // Cancelling ends the running command's process tree and starts no further command.
    static nlohmann::json execute(const CLIToolRequest &request, const QString &workspacePath,
                                  const CancellationToken &cancellation = {});

    static QString quoteForCommandLine(const QString &value);
    static QString expandPlaceholders(const QString &command, const QString &input);
    static QStringList toolArguments(const QString &command);
    static QStringList withOverwriteFlag(const QStringList &arguments);
    // Every regular file below the folder, hidden items skipped.
    static QSet<QString> regularFilePaths(const QString &folder);
    // The workspace-relative paths, sorted, of files in after but not before.
    static QStringList newFiles(const QSet<QString> &before, const QSet<QString> &after, const QString &workspacePath);
};

} // namespace quorvel
