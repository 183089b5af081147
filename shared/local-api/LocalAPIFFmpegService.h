#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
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
    static constexpr qint64 maxFilterScriptBytes = 1 << 20;
    static constexpr qint64 maxCapturedOutputBytes = qint64(64) << 20;

    // The request, or the one-line message that refuses it.
    static std::variant<CLIToolRequest, QString> parseRequest(const std::optional<QByteArray> &body);
    // The same for a body already parsed (a discarded value when there is none or it is not JSON).
    static std::variant<CLIToolRequest, QString> parseRequest(const nlohmann::json &root);
    // The refusal of a request whose outputs or filters are not what the route writes, checked
    // for every command before any runs. The route still runs what the agent asks; this keeps its
    // files in bounds. Arguments are read as the tool reads them (FFmpegCommandParts). What it
    // accepts:
    // - an output that is a plain file path ("file:" taken off once) inside the workspace or a
    //   media root, links resolved, and not one the workspace keeps for itself (its records, the
    //   instruction files, ".quorvel/", ".git/", ...); an existing file only when the command
    //   holds "-y". "-" (the standard output, captured) too. Anything ffmpeg would open through
    //   another protocol ("tee:a|b", "pipe:1", "concat:", "udp://...") or a text with "|" is
    //   refused naming the argument;
    // - a "-f" before an output naming one of the single-file muxers (never "tee", "segment",
    //   "hls", ...); a "-f" before an input is the input's;
    // - filter graphs (inline, "lavfi" inputs, filter scripts) of filters known to write
    //   nothing (FFmpegFilterGraph), and encoder parameters that name no file to write;
    // - protocol lists of protocol names, a whitelist naming only local ones (no "unix", "tcp", ...).
    // An input or attachment of the workspace with a second name (a hard link, which may be a file
    // outside) is refused. A link planted after this check is met by execute, which writes
    // through no link and hands the tool only files of the workspace's own: every file the tool
    // opens, by whatever name it derives (a pattern's match, a list's entry), is judged as it
    // opens it (OpenSupervisor). Where the kernel has no Landlock, inputs that name further files
    // (lists, playlists, patterns) are refused here.
    static std::optional<QString> outputRefusal(const CLIToolRequest &request, const QString &workspacePath,
                                                const QStringList &mediaRoots);
    // Runs every command to its end, one after another, and gives the answer object. Blocks.
    // Cancelling ends the running command's process tree and starts no further command. What the
    // commands print together is kept up to maxCapturedOutputBytes: past it the running command's
    // tree is ended and OutputLimitError thrown (the route answers 413). Each command writes its
    // outputs in a private folder first and they are moved in through the descriptors of their
    // folders (FFmpegOutputStaging): a link planted at an output or on the way to it is never
    // followed, and a file that appeared meanwhile is replaced only when the command says "-y".
    static nlohmann::json execute(const CLIToolRequest &request, const QString &workspacePath, const QStringList &mediaRoots,
                                  const CancellationToken &cancellation = {});
    // The same answer written to a new file at answerPath as it is made, for sending from disk:
    // what the commands print goes from their private capture files into it a chunk at a time,
    // so memory stays a few chunks whatever they print. Throws OutputLimitError past the cap and
    // FileSystemError when the answer cannot be written. Each command runs in a turn taken from
    // `takeTurn` when given, kept while it runs (nothing: the request was cancelled meanwhile).
    static void executeInto(const CLIToolRequest &request, const QString &workspacePath, const QStringList &mediaRoots,
                            const CancellationToken &cancellation, const QString &answerPath,
                            const std::function<std::shared_ptr<void>()> &takeTurn = {});

    // The command, or one per batch input with its placeholders filled in.
    static QStringList commandTexts(const CLIToolRequest &request);
    // An argument of one command that names where the tool may write, as given, with the "-f"
    // that applies to it.
    struct OutputArgument {
        QString argument;
        std::optional<QString> format;
    };
    static QList<OutputArgument> outputArguments(const QStringList &arguments, bool ffprobe);

    static QString quoteForCommandLine(const QString &value);
    static QString expandPlaceholders(const QString &command, const QString &input);
    static QStringList toolArguments(const QString &command);
    // "-n" in front unless the command says "-y" or "-n": ffmpeg itself then refuses to replace
    // a file that appeared after the check.
    static QStringList withNoOverwriteFlag(const QStringList &arguments);
    // Every regular file below the folder, hidden items skipped.
    static QSet<QString> regularFilePaths(const QString &folder);
    // The workspace-relative paths, sorted, of files in after but not before.
    static QStringList newFiles(const QSet<QString> &before, const QSet<QString> &after, const QString &workspacePath);
};

} // namespace quorvel
