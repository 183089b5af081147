#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>

namespace quorvel::canvas {

// The draft's frame rate as playback counts with it: never below 1.
double playbackEffectiveFPS(qint64 draftFPS);

// Two frame durations at `fps`, kept within 0.01 ... 0.1 s: the widest hairline gap an edit can
// leave between two clips that playback treats as no gap at all.
double playbackFrameTolerance(double fps);

// The first 8 characters of the upper-case id, as the playback log lines name tracks and segments.
QString playbackLogID(const QUuid &id);
// Whether the "playback" debug switch is on: every playback log line of the canvas hangs on it.
bool playbackDebugEnabled();
// One INFO line of the canvas's playback log (category "CanvasView").
void writeCanvasPlaybackLine(const QString &line);
// A number in its shortest decimal form, whole numbers with ".0" (4.05, 4.0); never localised.
QString playbackLogNumber(double value);

// The tracks playback places its layers from: per track, hairline gaps closed; then images that
// begin a hairline after a video ends moved onto that end. Works on copies: `playbackTracks` (and
// the stored timeline) never change.
QList<TrackRowModel> normalizedPlaybackTracks(const QList<TrackRowModel> &playbackTracks, qint64 draftFPS);

// Closes gaps across tracks: an image that no video covers at its start, and that begins within
// the frame tolerance after the latest video end before it, starts on that end (its duration
// kept). Image tracks come back sorted by start whenever any video exists; other tracks unchanged.
QList<TrackRowModel> normalizeImageGapsAfterVideo(QList<TrackRowModel> tracks, double fps);

} // namespace quorvel::canvas
