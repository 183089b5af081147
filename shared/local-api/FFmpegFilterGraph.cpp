/*
 * Reads an ffmpeg filter graph as text and decides whether it may run. filters() walks the graph
 * with graphToken, which moves a shared cursor, and yields filter names with argument strings that
 * have lost one level of quoting. refusal() checks the names against a fixed list, then looks for
 * options that write files; filesRead() collects the file names given to drawtext, subtitles and
 * ass. Both split the argument strings on ':' with graphToken again, which removes the second
 * level. Apart from constant tables, no state is kept between calls.
 */
#include "shared/local-api/FFmpegFilterGraph.h"

#include <QSet>

#include <algorithm>

namespace quorvel::FFmpegFilterGraph {

namespace {

bool isGraphWhitespace(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

// ffmpeg's av_get_token: leading white space skipped, a backslash makes the next character
// ordinary, single quotes group, the text ends at any of `terms` outside them; trailing
// unquoted white space dropped.
QString graphToken(const QString &text, qsizetype &at, QStringView terms)
{
    while (at < text.size() && isGraphWhitespace(text[at]))
        ++at;
    QString token;
    qsizetype kept = 0;
    while (at < text.size() && !terms.contains(text[at])) {
        const QChar c = text[at++];
        if (c == u'\\' && at < text.size()) {
            token += text[at++];
            kept = token.size();
        } else if (c == u'\'') {
            // Inside quotes neither a backslash nor a terminator is special. An unclosed quote
            // runs to the end of the text and is not reported here; kept then stays put, so its
            // trailing white space is trimmed.
            while (at < text.size() && text[at] != u'\'')
                token += text[at++];
            if (at < text.size()) {
                ++at;
                kept = token.size();
            }
        } else {
            token += c;
        }
    }
    while (token.size() > kept && isGraphWhitespace(token.back()))
        token.chop(1);
    // The cursor is left on the terminator, not past it: callers inspect that character to choose
    // the next step and must advance over it themselves.
    return token;
}

void skipGraphWhitespace(const QString &text, qsizetype &at)
{
    while (at < text.size() && isGraphWhitespace(text[at]))
        ++at;
}

// "[label]" pads before or after a filter; false when one is malformed.
bool skipLinkLabels(const QString &text, qsizetype &at)
{
    // Takes several labels in a row, as in "[0:v][1:v]overlay". An empty label or one without its
    // "]" is malformed; having no label at all is fine.
    while (at < text.size() && text[at] == u'[') {
        ++at;
        if (graphToken(text, at, u"]").isEmpty() || at >= text.size() || text[at] != u']')
            return false;
        ++at;
        skipGraphWhitespace(text, at);
    }
    return true;
}

// Filters known to open no file for writing, load no code and run no nested graph: the common
// video, audio and source filters of editing work.
const QSet<QString> &allowedFilters()
{
    // Matching is exact and case-sensitive. A name added here is accepted by refusal() with
    // whatever options it is given, so a filter with an option that writes a file also needs an
    // entry in writingOptionRefusal.
    static const QSet<QString> names{
        // video
        "scale", "scale2ref", "crop", "pad", "fps", "framerate", "format", "noformat", "setsar", "setdar", "sar", "dar",
        "setpts", "settb", "trim", "fade", "xfade", "overlay", "hstack", "vstack", "xstack", "concat", "split", "hflip",
        "vflip", "transpose", "rotate", "eq", "hue", "colorbalance", "colorchannelmixer", "colorlevels", "colortemperature",
        "colorcontrast", "colorcorrect", "colorize", "exposure", "vibrance", "selectivecolor", "huesaturation", "lut3d",
        "lut", "lutrgb", "lutyuv", "negate", "boxblur", "gblur", "avgblur", "smartblur", "unsharp", "noise", "drawbox",
        "drawgrid", "drawtext", "subtitles", "ass", "null", "copy", "select", "thumbnail", "tile", "untile", "palettegen",
        "paletteuse", "reverse", "loop", "tpad", "zoompan", "minterpolate", "yadif", "bwdif", "deflicker", "vignette",
        "chromakey", "colorkey", "despill", "alphamerge", "alphaextract", "geq", "showinfo", "cropdetect", "blackdetect",
        "blackframe", "freezedetect", "scdet", "setfield", "fieldorder", "setparams", "deband", "hqdn3d", "nlmeans",
        "atadenoise", "histogram", "waveform", "vectorscope", "colorspace", "colormatrix", "zscale", "tonemap",
        "premultiply", "unpremultiply", "lenscorrection", "perspective", "blend", "tblend", "maskedmerge", "monochrome",
        "framestep", "decimate", "mpdecimate", "fifo", "pixelize", "edgedetect", "median", "convolution", "dilation",
        "erosion", "deflate", "inflate", "fillborders", "shear", "scroll", "swaprect", "chromashift", "rgbashift",
        "gradfun", "bilateral", "vaguedenoiser", "normalize", "swapuv", "shuffleplanes", "extractplanes", "mergeplanes",
        "datascope", "oscilloscope", "pixscope", "elbg", "telecine", "idet", "pullup", "fieldmatch", "dejudder",
        "interlace", "kerndeint", "w3fdif", "estdif", "curves",
        // audio
        "anull", "aformat", "aresample", "atrim", "asetpts", "afade", "acrossfade", "amix", "amerge", "pan", "volume",
        "loudnorm", "dynaudnorm", "acompressor", "alimiter", "highpass", "lowpass", "bandpass", "bandreject",
        "equalizer", "bass", "treble", "lowshelf", "highshelf", "aecho", "atempo", "asetrate", "adelay", "apad",
        "areverse", "aloop", "silenceremove", "silencedetect", "ebur128", "astats", "volumedetect", "asplit",
        "channelsplit", "channelmap", "join", "afftdn", "anlmdn", "adeclick", "adeclip", "agate", "sidechaincompress",
        "sidechaingate", "chorus", "flanger", "aphaser", "stereotools", "extrastereo", "earwax", "compand", "speechnorm",
        "ashowinfo", "asetnsamples", "afifo", "acrusher", "rubberband", "asettb", "aselect", "amultiply", "acopy",
        "showwaves", "showwavespic", "showspectrum", "showspectrumpic", "avectorscope", "showvolume", "showfreqs",
        // sources
        "color", "testsrc", "testsrc2", "smptebars", "smptehdbars", "rgbtestsrc", "yuvtestsrc", "nullsrc", "allrgb",
        "allyuv", "pal75bars", "pal100bars", "mandelbrot", "gradients", "anullsrc", "sine", "aevalsrc", "anoisesrc"};
    return names;
}

// Allowed filters with an option that writes a file ("plot" of curves writes a Gnuplot script,
// "debug_kdtree" of paletteuse a graph file), and that option's place among the values a
// filter takes without their names.
struct WritingOption {
    QString filter;
    QString option;
    // Counted from 1: with 8, a filter given eight or more leading unnamed values has reached the
    // option.
    int position;
};

std::optional<QString> writingOptionRefusal(const Filter &filter)
{
    static const QList<WritingOption> writers{{"curves", "plot", 8}, {"paletteuse", "debug_kdtree", 6}};
    for (const WritingOption &writer : writers) {
        if (filter.name != writer.filter)
            continue;
        qsizetype at = 0;
        int leadingValues = 0;
        bool named = false;
        // "<=" lets the last pass read the empty token after a final ':'. The cursor then steps
        // past the end and the loop stops; "a:b" takes two passes, "a:" also two, and an empty
        // string one.
        while (at <= filter.arguments.size()) {
            const QString pair = graphToken(filter.arguments, at, u":");
            const qsizetype equals = pair.indexOf(u'=');
            named = named || equals >= 0;
            if (equals >= 0 && pair.left(equals).trimmed() == writer.option)
                return QStringLiteral("Filter option writes a file, which this route does not allow: ") + filter.name + u' ' + writer.option;
            // Counting ends at the first token holding '=', so "a:b:c=d:e" has two leading values.
            if (!named)
                ++leadingValues;
            ++at;
        }
        if (leadingValues >= writer.position)
            return QStringLiteral("Filter option writes a file, which this route does not allow: ") + filter.name + u' ' + writer.option;
    }
    return std::nullopt;
}

} // namespace

bool isAllowedFilter(const QString &name)
{
    return allowedFilters().contains(name);
}

// Returns nothing for a graph that cannot be read, including an empty one or one ending in ',' or
// ';', since each separator must be followed by a filter name. For
// "[0:v]scale=1280:-2[v];[v]fps=30" it gives scale with "1280:-2" and fps with "30".
std::optional<QList<Filter>> filters(const QString &graph)
{
    QList<Filter> found;
    qsizetype at = 0;
    skipGraphWhitespace(graph, at);
    // A graph may begin with its scaler flags: "sws_flags=bicubic;".
    if (graph.mid(at).startsWith(QStringLiteral("sws_flags="))) {
        const qsizetype end = graph.indexOf(u';', at);
        if (end < 0)
            return std::nullopt;
        at = end + 1;
    }
    QChar separator;
    do {
        skipGraphWhitespace(graph, at);
        if (!skipLinkLabels(graph, at))
            return std::nullopt;
        QString name = graphToken(graph, at, u"=,;[");
        if (name.isEmpty())
            return std::nullopt;
        QString arguments;
        if (at < graph.size() && graph[at] == u'=') {
            ++at;
            // ':' is not a terminator here, so the options stay together for the second split. An
            // escaped colon needs both levels: "a\\:b" becomes "a\:b" here and "a:b" when split on
            // ':'.
            arguments = graphToken(graph, at, u"[],;");
        }
        // "scale@main" is the filter scale with an instance name, which must come off before the
        // name is looked up.
        if (const qsizetype instance = name.indexOf(u'@'); instance >= 0)
            name.truncate(instance);
        found.push_back({name, arguments});
        if (!skipLinkLabels(graph, at))
            return std::nullopt;
        skipGraphWhitespace(graph, at);
        // A null QChar marks the end of the text, which ends the loop as a complete graph. Any
        // other leftover, such as the "]" in "scale=1]", also ends it but makes the graph
        // unreadable.
        separator = at < graph.size() ? graph[at++] : QChar();
    } while (separator == u',' || separator == u';');
    if (!separator.isNull())
        return std::nullopt;
    return found;
}

QStringList filesRead(const QString &graph)
{
    // The filters that open a file by name, the options naming it, and the place of the one a
    // filter takes first without its name.
    static const QList<std::pair<QString, QStringList>> readers{
        {"drawtext", {"fontfile", "textfile"}}, {"subtitles", {"filename", "f"}}, {"ass", {"filename", "f"}}};
    QStringList files;
    // An unreadable graph gives an empty list, the same as a graph that reads no files; refusal()
    // tells the two apart.
    const std::optional<QList<Filter>> parsed = filters(graph);
    for (const Filter &filter : parsed.value_or(QList<Filter>())) {
        const auto reader = std::find_if(readers.begin(), readers.end(), [&](const auto &r) { return r.first == filter.name; });
        if (reader == readers.end())
            continue;
        qsizetype at = 0;
        bool first = true;
        while (at <= filter.arguments.size()) {
            const QString pair = graphToken(filter.arguments, at, u":");
            const qsizetype equals = pair.indexOf(u'=');
            // Only the very first token may be an unnamed file name: "subtitles=subs.srt:si=1"
            // gives "subs.srt". The empty token of a filter without arguments is passed over.
            if (equals < 0 && first && !pair.isEmpty())
                files.push_back(pair);
            else if (equals >= 0 && reader->second.contains(pair.left(equals).trimmed()))
                files.push_back(pair.mid(equals + 1));
            first = false;
            ++at;
        }
    }
    return files;
}

// Nothing returned means no objection, the reverse of filters(), where nothing means failure. The
// first offending filter in graph order decides the message, and an unreadable graph is refused
// outright, quoting at most its first 200 characters.
std::optional<QString> refusal(const QString &graph)
{
    const std::optional<QList<Filter>> parsed = filters(graph);
    if (!parsed)
        return QStringLiteral("Filter graph could not be read: ") + graph.left(200);
    for (const Filter &filter : *parsed) {
        if (!isAllowedFilter(filter.name))
            return QStringLiteral("Filter is not one this route runs (it may write or load files): ") + filter.name;
        if (const std::optional<QString> writing = writingOptionRefusal(filter))
            return writing;
    }
    return std::nullopt;
}

} // namespace quorvel::FFmpegFilterGraph
