#pragma once

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/CancellationToken.h"
#include "shared/timeline-model/AssetModel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class AssetSnapshotManager;

namespace ImageRendererExport {

// A project YAML document to export, with the runner's flags.
struct YAMLExportRequest {
    QByteArray yamlData;
    QUrl outputURL;
    std::optional<VideoExportConfig> videoConfig; // its codec and bit rate replace the defaults
    bool noAudio = false;
    bool onlyAudio = false;
    std::optional<std::pair<double, double>> timeSlice;
    bool draftMode = false;
    std::optional<int> parallelInProcessWorkers; // none (or below 1): one run
    std::optional<QString> workingDirectory;     // relative media paths resolve here, else in the current folder
    std::optional<qint64> fps;                   // wins over the document's
    std::optional<QUrl> ffmpegURL;
    bool pngOnly = false;
    std::optional<QString> pngOutputDirectory;
    std::shared_ptr<AssetSnapshotManager> snapshotManager;
    CancellationToken token;
};

// The asset of a media file a YAML export names: a sticker when asked, else by the extension's
// kind (an unknown one is video), with a new key and imported now by YAML; none for a missing
// file.
std::optional<AssetModel> makeSourceAsset(const QString &path, bool isSticker);

// The document made into a draft ("$assets." names and relative paths resolved, every existing
// file an asset, its size and rate from the settings or the flags) and exported in one run or
// in-process slices. Throws ExportError::yamlDecodingFailed for text that is not UTF-8, no
// draft, or a frame rate below 1 (or above 1000); the step conversion's and the export's own
// errors unchanged.
QCoro::Task<ExportResult> exportFromYAML(YAMLExportRequest request);

} // namespace ImageRendererExport

} // namespace quorvel
