#pragma once

// One cache miss of the semantic preflight on its way to analysis: the file to analyse is chosen
// (the media itself, or a web proxy for a heavy video), and every kind but video is put into
// cloud storage for the backend, with up to four attempts 1, 2 and 4 seconds apart.

#include "final-cut-agent/media/SemanticPreflightInputs.h"
#include "final-cut-agent/media/SemanticPreflightRecords.h"
#include "final-cut-agent/media/SemanticWebProxy.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>

namespace quorvel {

struct CacheMissAsset {
    FCPAssetManifestRecord record;
    qint64 ordinal = 0;
    QString semanticSourceAssetPath;
    QString semanticSourceMD5;
};

struct UploadedAsset {
    FCPAssetManifestRecord record;
    qint64 ordinal = 0;
    // Of the source media file, never of a proxy.
    QString semanticSourceMD5;
    // Empty for a video, which is analysed on this machine.
    QString gcsURI;
    QString mimeType;
    QString assetKey;
    QString uploadSourceFilePath;
};

namespace SemanticPreflight {

// The waits after failed attempts 1, 2 and 3, in seconds; shared with the analysis task.
const QList<double> &analysisRetryDelays();

// One line of an error for status texts: trimmed, "unknown error" when empty, cut at 280 characters.
QString statusErrorText(const std::exception_ptr &error);
// The error's own description, whole.
QString errorDescription(const std::exception_ptr &error);
// A cancellation of the task, or a transport error with the cancelled code.
bool isCancellation(const std::exception_ptr &error);

QCoro::Task<FCPSemanticUploadSource> prepareUploadSource(FCPAssetManifestRecord record, QString workspacePath,
                                                         QString sourcePath, QString sourceMD5, StatusCallback onStatus,
                                                         CancellationToken cancellation = {});

// Throws the last attempt's error; a cancelled wait throws CancelledError.
QCoro::Task<UploadedAsset> uploadAssetWithRetry(CacheMissAsset miss, qint64 total, SemanticPreflightInputs inputs);

} // namespace SemanticPreflight

} // namespace quorvel
