#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// What one ffmpeg or ffprobe argument list asks the tool to write and to run, read the way the
// tool's own option parser reads it: an option is matched by its name with any stream specifier
// taken off ("-f:x" is "-f"), an option known to take no value takes none ("-y", "-vn",
// "-nostdin"), every other option takes the next argument whatever it looks like, "--" makes
// the next argument a file name, and every argument left over is an output (ffprobe: the input).
struct FFmpegCommandParts {
    struct Output {
        QString argument;
        // The "-f" given for it, if any.
        std::optional<QString> format;
        // Where the argument stands in the list.
        qsizetype index = -1;
        // Whether the tool only writes through the argument: an output, or the value of an option
        // known to write a new file ("-progress", "-vstats_file", "-sdp_file", "-dump_attachment",
        // ffprobe's "-o"). Not so for "-passlogfile" (a later pass reads it) or an option this
        // reading does not know.
        bool writesOnly = true;
        // Whether it is an output file (an argument left over) rather than an option's value.
        bool isFile = false;
    };
    // An option's value that names a file the tool reads, or a preset it looks up by name.
    struct Value {
        QString option; // the option's name ("fpre", "vpre", "filter_script", "i", ...)
        QString value;
        qsizetype index = -1; // where the value stands in the list
        // An input's "-f", if any.
        std::optional<QString> format = std::nullopt;
    };
    // Where the tool writes: output arguments, the values of "-progress", "-passlogfile",
    // "-vstats_file", "-sdp_file", "-dump_attachment", ffprobe's "-o", and the value of any
    // option this reading does not know when it may name a file (a path, a name with an
    // extension, a numbered pattern; not a word or a number, an encoder's own setting).
    QList<Output> outputs;
    // Filter graphs given inline ("-vf", "-af", "-filter", "-filter_complex", "-lavfi", a "lavfi"
    // input or its "-graph") and the files that hold one ("-filter_script",
    // "-filter_complex_script", "-graph_file").
    QStringList graphs;
    QStringList graphFiles;
    // The same files with their options and places, for staging.
    QList<Value> scripts;
    // Presets: "-fpre" names a file, "-vpre", "-apre", "-spre" and "-pre" a name looked up in
    // ffmpeg's preset folders.
    QList<Value> presets;
    // Files read by path: the inputs ("-i"; ffprobe's input) and "-attach".
    QList<Value> reads;
    // Logs the tool writes under a name of its own in its working folder unless told where:
    // "-report", "-vstats", a "-pass" without "-passlogfile".
    bool report = false;
    bool vstats = false;
    bool pass = false;
    bool passLogFile = false;
    // The protocol lists an input or output is opened with ("-protocol_whitelist",
    // "-protocol_blacklist"): names of protocols separated by commas, never a file.
    QList<Value> protocolLists;
    // Encoder parameter lists ("-x264-params", "-x265-params", "-x264opts", ...).
    QStringList encoderParameters;
    // The command asks to replace existing outputs ("-y").
    bool overwrite = false;

    static FFmpegCommandParts of(const QStringList &arguments, bool ffprobe);

    // The file an output argument writes when it is a plain file path: "file:" taken off once (as
    // ffmpeg does); nothing for a protocol, a URL or a list of several outputs.
    static std::optional<QString> plainOutputFile(const QString &argument);
    // An option's name without its dash and stream specifier: "-c:v:0" gives "c".
    static QString optionName(const QString &argument);
    // The refusal of a protocol list: a whitelist may name only the protocols that open local
    // files and memory ("file", "pipe", "crypto", "data", "subfile", "cache", "concat", ...), a
    // blacklist any protocols; both are names separated by commas.
    static std::optional<QString> protocolListRefusal(const Value &list);
    // The refusal of an encoder parameter list naming a file the encoder writes, or nothing.
    static std::optional<QString> encoderParameterRefusal(const QString &parameters);
};

} // namespace quorvel
