#include "shared/local-api/FFmpegCommandParts.h"

#include <QRegularExpression>
#include <QSet>

namespace quorvel {

namespace {

// ffmpeg's options that take no value (its Boolean options and the ones that only print);
// "-no<name>" of a Boolean one takes none either.
const QSet<QString> &ffmpegFlagOptions()
{
    static const QSet<QString> flags{
        "y", "n", "ignore_unknown", "copy_unknown", "recast_media", "benchmark", "benchmark_all", "stdin", "dump", "hex",
        "copyts", "start_at_zero", "debug_ts", "xerror", "stats", "accurate_seek", "re", "shortest", "vn", "an", "sn",
        "dn", "psnr", "vstats", "qphist", "hide_banner", "report", "autorotate", "autoscale", "find_stream_info",
        "bitexact", "copyinkf", "fix_sub_duration", "force_fps", "auto_conversion_filters", "L", "h", "?", "help",
        "-help", "version", "buildconf", "formats", "muxers", "demuxers", "devices", "codecs", "decoders", "encoders",
        "bsfs", "protocols", "filters", "pix_fmts", "layouts", "sample_fmts", "dispositions", "colors", "hwaccels"};
    return flags;
}

// ffmpeg's options whose value names no file: codecs, times, maps, numbers.
const QSet<QString> &ffmpegPlainOptions()
{
    static const QSet<QString> plain{
        "c", "codec", "vcodec", "acodec", "scodec", "dcodec", "b", "ab", "vb", "r", "s", "ss", "t", "to", "sseof", "fs",
        "map", "map_metadata", "map_chapters", "map_channel", "metadata", "pix_fmt", "crf", "qp", "preset", "tune",
        "profile", "level", "ar", "ac", "q", "qscale", "frames", "vframes", "aframes", "dframes", "loglevel", "v",
        "threads", "filter_threads", "filter_complex_threads", "movflags", "g", "keyint_min", "sc_threshold", "bf",
        "aspect", "itsoffset", "itsscale", "disposition", "tag", "vtag", "atag", "stag", "stream_loop", "maxrate",
        "minrate", "bufsize", "bsf", "absf", "vbsf", "vsync", "fps_mode", "async", "sample_fmt", "channel_layout",
        "ch_layout", "timecode", "pass", "hwaccel", "hwaccel_output_format", "hwaccel_device", "framerate", "video_size",
        "pixel_format", "pattern_type", "start_number", "update", "loop", "safe", "strict", "max_muxing_queue_size",
        "muxing_queue_data_threshold", "analyzeduration", "probesize", "fflags", "avoid_negative_ts", "force_key_frames",
        "color_primaries", "color_trc", "colorspace", "color_range", "vol", "max_interleave_delta", "muxdelay",
        "muxpreload", "rc", "cq", "b_strategy", "sample_rate", "channels", "audio_buffer_size", "frame_size",
        "compression_level", "aq", "vq", "shortest_buf_duration", "stats_period", "rtbufsize", "thread_queue_size",
        "seek_timestamp", "readrate", "discard", "enc_time_base", "time_base", "top", "field_order", "flags",
        "global_quality", "trellis", "cutoff", "frame_drop_threshold", "pre", "vpre", "apre", "spre", "copytb", "apad",
        "adrift_threshold", "reinit_filter", "guess_layout_max", "vstats_version", "copypriorss", "max_alloc",
        "cpuflags", "cpucount", "timelimit", "dts_delta_threshold", "dts_error_threshold", "abort_on", "max_error_rate",
        "program", "target", "timestamp", "fpsmax", "bits_per_raw_sample", "rc_override", "intra_matrix",
        "inter_matrix", "chroma_intra_matrix", "streamid", "canvas_size", "filter_hw_device", "init_hw_device",
        "vaapi_device", "qsv_device", "sources", "sinks", "of", "print_format", "show_entries", "select_streams",
        "read_intervals", "show_optional_fields"};
    return plain;
}

const QSet<QString> &graphOptions()
{
    static const QSet<QString> graphs{"vf", "af", "filter", "filter_complex", "lavfi", "graph"};
    return graphs;
}

const QSet<QString> &graphFileOptions()
{
    static const QSet<QString> files{"filter_script", "filter_complex_script", "graph_file"};
    return files;
}

// Options whose value is a new file the tool only writes.
const QSet<QString> &writingOptions()
{
    static const QSet<QString> writers{"progress", "vstats_file", "sdp_file", "dump_attachment"};
    return writers;
}

// Options whose value is a file the tool only reads.
const QSet<QString> &readingOptions()
{
    static const QSet<QString> readers{"attach", "fpre"};
    return readers;
}

const QSet<QString> &presetOptions()
{
    static const QSet<QString> presets{"fpre", "vpre", "apre", "spre", "pre"};
    return presets;
}

const QSet<QString> &encoderParameterOptions()
{
    static const QSet<QString> lists{"x264-params", "x265-params", "x264opts", "svtav1-params", "aom-params", "rav1e-params"};
    return lists;
}

const QSet<QString> &protocolListOptions()
{
    static const QSet<QString> lists{"protocol_whitelist", "protocol_blacklist"};
    return lists;
}

bool isFlag(const QString &name)
{
    return ffmpegFlagOptions().contains(name) || (name.startsWith(u"no") && ffmpegFlagOptions().contains(name.mid(2)));
}

bool isOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}

// Whether the value of an option this reading does not know may name a file: a path, a name
// with an extension, a numbered pattern. An encoder's or a muxer's own settings ("-deadline
// realtime", "-cpu-used 8", "-qmin 10", "-hls_time 4", "-sws_flags lanczos") are words and
// numbers, which ffmpeg must get as they are. Were such a word a file name after all, the file
// would be left unstaged, and the kernel refuses ffmpeg every write outside its private folder.
bool mayNameAFile(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9.:/]*[0-9][0-9.:/]*([eE][-+]?[0-9]+)?[kKMGTP]?i?[bB]?$"));
    if (number.match(value).hasMatch())
        return false;
    return value.contains(u'/') || value.contains(u'.') || value.contains(u'%') || value.contains(u'\\');
}

} // namespace

std::optional<QString> FFmpegCommandParts::plainOutputFile(const QString &argument)
{
    // A protocol other than a plain file: a run of URL scheme characters ending in ":" ("tee:",
    // "pipe:", "concat:", "udp:", ...), or "subfile,".
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z0-9+.-]*:"));
    const QString file = argument.startsWith(QStringLiteral("file:")) ? argument.mid(5) : argument;
    if (file.isEmpty() || file.contains(u'|') || scheme.match(file).hasMatch() || file.startsWith(QStringLiteral("subfile,")))
        return std::nullopt;
    return file;
}

QString FFmpegCommandParts::optionName(const QString &argument)
{
    return argument.mid(1).section(u':', 0, 0);
}

// Whether the option takes the next argument as its value. ffprobe writes only through "-o", so
// there an option this reading does not know is taken to have no value: were it to have one,
// the argument after it would only be judged needlessly, never missed.
bool takesValue(const QString &name, bool ffprobe)
{
    if (!ffprobe)
        return !isFlag(name);
    return name == u"f" || name == u"o" || ffmpegPlainOptions().contains(name) || graphOptions().contains(name)
        || graphFileOptions().contains(name) || protocolListOptions().contains(name);
}

FFmpegCommandParts FFmpegCommandParts::of(const QStringList &arguments, bool ffprobe)
{
    FFmpegCommandParts parts;
    std::optional<QString> format;
    bool asksOverwrite = false;
    bool refusesOverwrite = false;
    // The inputs with their formats, read as graphs when that is lavfi (ffprobe's one format
    // applies to its input wherever it stands).
    QList<std::pair<QString, std::optional<QString>>> inputs;
    bool probesLavfi = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const bool fileNameFollows = argument == u"--";
        if (fileNameFollows && ++i >= arguments.size())
            break;
        if (fileNameFollows || !isOption(argument)) {
            if (ffprobe) {
                inputs.push_back({arguments[i], format});
                parts.reads.push_back({QStringLiteral("i"), arguments[i], i, format});
            } else {
                parts.outputs.push_back({arguments[i], format, i, true, true});
            }
            format.reset();
            continue;
        }
        const QString name = optionName(argument);
        if (argument == u"-i" && i + 1 < arguments.size()) {
            // The input separator, matched as written.
            inputs.push_back({arguments[++i], format});
            if (!format || *format != u"lavfi")
                parts.reads.push_back({QStringLiteral("i"), arguments[i], i, format});
            format.reset();
            continue;
        }
        if (!takesValue(name, ffprobe)) {
            asksOverwrite = asksOverwrite || (!ffprobe && name == u"y");
            refusesOverwrite = refusesOverwrite || (!ffprobe && name == u"n");
            parts.report = parts.report || name == u"report";
            parts.vstats = parts.vstats || (!ffprobe && name == u"vstats");
            continue;
        }
        if (i + 1 >= arguments.size())
            break;
        const QString &value = arguments[++i];
        if (name == u"f") {
            format = value;
            probesLavfi = probesLavfi || value == u"lavfi";
        } else if (graphOptions().contains(name)) {
            parts.graphs.push_back(value);
        } else if (graphFileOptions().contains(name)) {
            parts.graphFiles.push_back(value);
            parts.scripts.push_back({name, value, i});
        } else if (presetOptions().contains(name)) {
            parts.presets.push_back({name, value, i});
        } else if (name == u"attach") {
            parts.reads.push_back({name, value, i});
        } else if (protocolListOptions().contains(name)) {
            parts.protocolLists.push_back({name, value, i});
        } else if (encoderParameterOptions().contains(name)) {
            parts.encoderParameters.push_back(value);
        } else if ((ffprobe && name == u"o")
                   || (!ffprobe && !ffmpegPlainOptions().contains(name) && !readingOptions().contains(name)
                       && (writingOptions().contains(name) || name == u"passlogfile" || mayNameAFile(value)))) {
            parts.outputs.push_back({value, std::nullopt, i, ffprobe || writingOptions().contains(name)});
            parts.passLogFile = parts.passLogFile || name == u"passlogfile";
        } else if (name == u"pass") {
            parts.pass = true;
        }
    }
    for (const auto &[input, inputFormat] : inputs)
        if ((inputFormat && *inputFormat == u"lavfi") || (ffprobe && probesLavfi))
            parts.graphs.push_back(input);
    parts.overwrite = asksOverwrite && !refusesOverwrite;
    return parts;
}

std::optional<QString> FFmpegCommandParts::protocolListRefusal(const Value &list)
{
    // What opens files the sandbox confines, or only memory: never a socket, a device or the network.
    static const QSet<QString> local{"file", "pipe", "crypto", "data", "subfile", "cache", "concat", "concatf", "async", "md5"};
    static const QRegularExpression name(QStringLiteral("^[a-z0-9_]+$"));
    const QString shown = u'-' + list.option + u' ' + list.value;
    for (const QString &protocol : list.value.split(u',')) {
        if (!name.match(protocol).hasMatch())
            return QStringLiteral("Protocol list must be protocol names separated by commas: ") + shown;
        if (list.option == u"protocol_whitelist" && !local.contains(protocol))
            return QStringLiteral("Protocol list allows a protocol this route does not open (") + protocol + QStringLiteral("): ") + shown;
    }
    return std::nullopt;
}

std::optional<QString> FFmpegCommandParts::encoderParameterRefusal(const QString &parameters)
{
    // The keys with which x264, x265 and their kin write files of their own.
    static const QSet<QString> writers{"stats", "csv", "analysis-save", "analysis-reuse-file", "dump-yuv", "recon",
                                       "output", "o", "log-file", "stats-file"};
    for (const QString &pair : parameters.split(u':')) {
        const QString key = pair.section(u'=', 0, 0).trimmed().toLower().replace(u'_', u'-');
        if (writers.contains(key))
            return QStringLiteral("Encoder parameter writes a file, which this route does not allow: ") + key;
    }
    return std::nullopt;
}

} // namespace quorvel
