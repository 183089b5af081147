#pragma once

// Stores a finished analysis in the asset's summary folder: the summary, the keyframes of a
// video, the source's fingerprint and, last, the stamp that declares it all current.

#include "final-cut-agent/media/SemanticPreflightRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// One keyframe that the analysis of a video picked: the image as JPEG bytes and where it sits.
struct FCPClientVideoKeyframe {
    QByteArray imageData;
    double timestampSeconds = 0;
    qint64 width = 0;
    qint64 height = 0;
};

namespace SemanticPreflight {

// The first candidate that names an existing regular file. Throws FCPMediaError (code 7):
// "Missing Final Cut media source path." without candidates, else the message, ". Tried: "
// and the candidates joined by " | ".
QString resolveSourceMediaFile(const QStringList &candidates, const QString &message);
// The record's resolved path, then its source path, each once.
QString resolveRecordMediaFile(const FCPAssetManifestRecord &record);

// Throws FCPMediaError (5: no stable media id, 6: empty summary, 7: no source file) and the
// file system's errors. The old stamp goes first and the new one is written last, so a
// failure half-way never leaves a current-looking folder behind.
void writeAssetAnalysis(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &sourceMD5,
                        const std::optional<QString> &summary,
                        const std::optional<QList<FCPClientVideoKeyframe>> &keyframes);

} // namespace SemanticPreflight

} // namespace quorvel
