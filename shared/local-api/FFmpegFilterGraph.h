#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The filter graphs an agent hands ffmpeg or ffprobe ("-vf", "-af", "-filter_complex", a "lavfi"
// input, a filter script), judged before anything runs. Filters can open files of their own
// ("metadata=file=...", "vidstabdetect=result=...", "movie=..." with a nested graph, plug-ins
// such as frei0r and ladspa), which no check of the command's outputs sees; so a graph may hold
// only filters known to write nothing, and of those only the options that write nothing.
namespace FFmpegFilterGraph {

// The filters of a graph as ffmpeg's own parser reads it (quotes, backslashes, link labels,
// "name@instance"), each with its argument text unescaped at the first level; nothing when the
// text is not a graph ffmpeg would parse.
struct Filter {
    QString name;
    QString arguments;
};
std::optional<QList<Filter>> filters(const QString &graph);

// The one-line refusal of a graph, or nothing when every filter is one this route runs.
std::optional<QString> refusal(const QString &graph);

// The files the graph's filters read by name ("drawtext" "fontfile" and "textfile", "subtitles"
// and "ass" "filename"), as written.
QStringList filesRead(const QString &graph);

// Whether the filter is one of those known to write nothing.
bool isAllowedFilter(const QString &name);

} // namespace FFmpegFilterGraph

} // namespace quorvel
