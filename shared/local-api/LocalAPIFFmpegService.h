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
    // The same for a body already parsed (a discarded value when there is none or it is not JSON).
    static std::variant<CLIToolRequest, QString> parseRequest(const nlohmann::json &root);
    // The refusal of a request whose outputs are not what the route writes, checked for every
    // command before any runs. The route still runs what the agent asks; this keeps its files in
    // bounds. What it accepts:
    // - an output argument that is a plain file path ("file:" taken off once) inside the
    //   workspace or a media root, links resolved; "-" (the standard output, captured) too.
    //   Anything ffmpeg would open through another protocol ("tee:a|b", "pipe:1", "concat:",
    //   "subfile,", "udp://...") or a text with "|" is refused naming the argument;
    // - a "-f" before an output naming one of the single-file muxers (never "tee", "segment",
    //   "hls", ...); a "-f" before an input is the input's;
    // - for ffprobe, the value of "-o" under the same path rule.
    // Outputs are every argument that is neither an option nor the value of an option known to
    // take no file (codecs, filters, times, maps) or to only read one (such as "-i"); the value
    // of any other option ("-hls_segment_filename", "-progress", "-passlogfile") is judged as an
    // output. What this cannot see: files written by filters ("vidstabdetect=result=...",
    // "metadata=file=..."), and a link planted between this check and the run.
    static std::optional<QString> outputRefusal(const CLIToolRequest &request, const QString &workspacePath,
                                                const QStringList &mediaRoots);
    // Runs every command to its end, one after another, and gives the answer object. Blocks.
    // Cancelling ends the running command's process tree and starts no further command.
    static nlohmann::json execute(const CLIToolRequest &request, const QString &workspacePath,
                                  const CancellationToken &cancellation = {});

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
    static QStringList withOverwriteFlag(const QStringList &arguments);
    // Every regular file below the folder, hidden items skipped.
    static QSet<QString> regularFilePaths(const QString &folder);
    // The workspace-relative paths, sorted, of files in after but not before.
    static QStringList newFiles(const QSet<QString> &before, const QSet<QString> &after, const QString &workspacePath);
};

} // namespace quorvel
