#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace quorvel {

class VideoCompositionEngine;

// The FFmpeg runs that export a draft, in order, each as its arguments (without the program, the
// output last): one run of the whole graph; or, for a timeline of more segments than one run
// should open at once, one run per stretch of it (each encoding its frames with the export's
// video settings into "part-NNNN.mov" in the folder and, when the draft has sound, its sound as
// raw PCM into "part-NNNN.pcm"), a run that encodes the stretches' sound once into "sound.m4a"
// and a last run that joins the stretches and the sound without encoding either again. The
// export itself encodes the sound while the stretches are rendered, from the same PCM, and starts
// the joining run with them, handing it their list on its input once they are done.
using FilterGraphRuns = QList<QStringList>;

// Pre-renders the draft's titles into `folder`, writes each run's graph into a private script
// file there ("filter_graph.txt", "part-NNNN-graph.txt", mode 0600) and returns the runs that
// read them: a graph is never one command-line argument, which the system caps at 128 KiB.
// Throws what the engine throws.
FilterGraphRuns prepareFilterGraphRuns(VideoCompositionEngine &engine, const VideoExportConfig &config, const QString &folder);

// Exports the draft through its filter graph in the runs above: the titles, the graph and the
// encoding live in a private folder removed when the run ends, the video is written beside the
// output and moved onto it only once FFmpeg succeeded. A failed run's result carries
// FFmpeg's last lines. Throws for a draft the engine refuses (before FFmpeg starts) and for no FFmpeg.
ExportResult exportDraftWithFilterGraph(VideoCompositionEngine &engine, const VideoExportConfig &config);

// The transitions this FFmpeg's xfade filter draws, read once per process from its help text;
// empty when FFmpeg cannot be asked.
const QSet<QString> &availableXfadeTransitions();

} // namespace quorvel
