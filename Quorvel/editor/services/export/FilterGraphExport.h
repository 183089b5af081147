#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace quorvel {

class VideoCompositionEngine;

// One ready FFmpeg run of a draft's filter graph: the arguments (without the program, the output
// last) and the script file the graph is read from.
struct FilterGraphCommand {
    QStringList arguments;
    QString scriptPath;
};

// Pre-renders the draft's titles into `folder`, writes the whole graph into a private script file
// there ("filter_graph.txt", mode 0600) and returns the arguments that read it: a graph is never
// one command-line argument, which the system caps at 128 KiB. Throws what the engine throws.
FilterGraphCommand prepareFilterGraphCommand(VideoCompositionEngine &engine, const VideoExportConfig &config,
                                             const QString &folder);

// Exports the draft in one FFmpeg run through its filter graph: the titles, the graph and the
// encoding live in a private folder removed when the run ends, the video is written beside the
// output and moved onto it only once FFmpeg succeeded. A failed run's result carries FFmpeg's
// last lines. Throws for a draft the engine refuses (before FFmpeg starts) and for no FFmpeg.
ExportResult exportDraftWithFilterGraph(VideoCompositionEngine &engine, const VideoExportConfig &config);

// The transitions this FFmpeg's xfade filter draws, read once per process from its help text;
// empty when FFmpeg cannot be asked.
const QSet<QString> &availableXfadeTransitions();

} // namespace quorvel
