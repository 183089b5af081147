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
    // The refusal of a request that names an output file outside the workspace and the media
    // roots (links resolved), as the other media routes refuse such paths; checked for every
    // command before any runs. The route still runs what the agent asks; this only keeps its
    // files in bounds. Outputs are every argument that is neither an option nor the value of
    // an option that only reads (such as "-i"), so the file after "-y", the last argument and
    // an image2 pattern ("frames/%03d.png", judged by its folder) are all checked; "file:" and
    // other protocol prefixes are taken off first, while "-" and "pipe:" (the standard
    // streams) and network URLs write no file. For ffprobe the value of "-o" is checked.
    // What this cannot see: files written by filters ("vidstabdetect=result=...",
    // "metadata=file=...", "signature=filename=..."), the outputs inside a "-f tee" list
    // ("a.mp4|[f=nut]b.nut"), and a link planted between this check and the run.
    static std::optional<QString> outputRefusal(const CLIToolRequest &request, const QString &workspacePath,
                                                const QStringList &mediaRoots);
    // Runs every command to its end, one after another, and gives the answer object. Blocks.
    // Cancelling ends the running command's process tree and starts no further command.
    static nlohmann::json execute(const CLIToolRequest &request, const QString &workspacePath,
                                  const CancellationToken &cancellation = {});

    // The command, or one per batch input with its placeholders filled in.
    static QStringList commandTexts(const CLIToolRequest &request);
    // The arguments of one command that name files the tool may write, as given.
    static QStringList outputArguments(const QStringList &arguments, bool ffprobe);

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
