#pragma once

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

// A media step whose file is not there.
struct MissingDraftMedia {
    qsizetype stepIndex = 0;
    QString stepKey; // "add_video" …
    QString path;    // resolved, as the export looked for it
};

// The media of a draft as every export reads them. Each media step's resource ("$assets." names
// through their declaration, relative paths against the working folder) is resolved to one file
// path: the file there when it exists; otherwise the step's media are missing, whatever other
// file of the draft has its name. Two clips that share a file name in different folders stay two
// files. The document is kept with every resource replaced by
// its resolved path, so the segments made from it find their asset by path alone.
struct DraftMedia {
    DraftDocument document;
    QList<AssetModel> assets; // one per distinct file, typed by the first step that uses it
    QList<MissingDraftMedia> missing;

    static DraftMedia resolve(const DraftDocument &document, const std::optional<QString> &workingDirectory);

    // Throws ExportError::missingAsset naming the first missing step and its path.
    void refuseMissing() const;
    // The document's segments, tracks and volumes over `assets`.
    YAMLImportLogic::ImportedSteps segments() const;
};

// Refuses a segment whose transition names none the editor draws (ExportError::unsupportedFeature
// naming the step and the name). `segments` are in step order, one per step.
void refuseUnknownTransitions(const DraftMedia &media, const QList<SegmentModel> &segments);
// The first segment whose transition the FFmpeg graph does not draw itself (the frame-rendered
// export draws it), as "steps[0] (add_video) asks for 'Wipe_left'", or whose opacity fades
// across a transition it gives or takes ("steps[1] (add_video) fades its opacity across a
// transition"); none when there is none.
std::optional<QString> transitionOnlyFramesDraw(const DraftMedia &media, const QList<SegmentModel> &segments);

// The length of a media file in seconds (its container's, else its longest stream's); none for a
// file that cannot be read or has no length (a still image).
std::optional<double> mediaDuration(const QString &path);

// Every video or audio segment whose source range starts at or beyond its file's end, or runs
// past it by more than one frame at `fps`: its step's index and a line naming the step, the range
// and the file's duration. `segments` are in step order, one per step.
QList<std::pair<qsizetype, QString>> rangesPastMediaEnd(const DraftMedia &media, const QList<SegmentModel> &segments, int fps);
// Refuses the first of them (ExportError::unsupportedFeature with its line).
void refuseRangesPastMediaEnd(const DraftMedia &media, const QList<SegmentModel> &segments, int fps);

} // namespace quorvel
