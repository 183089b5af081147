#pragma once

// The small web proxy a large video is analysed from: an MP4 of at most 512 pixels on its longer
// side and 8 frames per second, kept in the workspace beside a stamp holding the source's MD5,
// and reused while the source's content is unchanged.

#include "final-cut-agent/media/SemanticCacheCheck.h"
#include "final-cut-agent/media/SemanticPreflightRecords.h"
#include "final-cut-agent/media/SemanticWebProxyGate.h"
#include "platform/foundation/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace quorvel {

// The file an asset is uploaded or analysed from.
struct FCPSemanticUploadSource {
    QString filePath;
    QString mimeType;
    bool usedProxy = false;
};

namespace SemanticPreflight {

inline constexpr int webProxyMaxEdge = 512;
inline constexpr int webProxyFramesPerSecond = 8;

// "asset_proxies/fcp_media/<id>_proxy_dir/web_764.mp4" in the workspace. Throws FCPMediaError
// (code 8) for a record without a stable media id.
QString webProxyPath(const QString &workspacePath, const FCPAssetManifestRecord &record);
QString proxyStampPath(const QString &proxyPath);
// The trimmed stamp; nothing when missing, unreadable or blank.
std::optional<QString> readProxyStamp(const QString &proxyPath);
void writeProxyStamp(const QString &sourceMD5, const QString &proxyPath);

// At most 8.5 frames per second and 512 pixels on the longer side, with audio when the source has it.
bool isValidAnalysisProxy(const VideoProbe &proxy, bool sourceHasAudio);
QStringList webProxyArguments(const QString &sourcePath, const QString &outputPath, int maxEdge, double sourceFramesPerSecond,
                              std::optional<int> sourceAudioStreamIndex);
// ffmpeg runs in the kernel sandbox: it reads the source and writes only in the proxy's folder,
// which must lie inside `workspacePath`.
QCoro::Task<> makeWebProxy(QString workspacePath, QString sourcePath, QString proxyPath, int maxEdge,
                           std::optional<int> sourceAudioStreamIndex, double sourceFramesPerSecond,
                           CancellationToken cancellation = {});

// The video branch of choosing an upload source: the source itself when it is light enough,
// else a valid stamped proxy, made when there is none.
QCoro::Task<FCPSemanticUploadSource> prepareVideoUploadSource(FCPAssetManifestRecord record, QString workspacePath,
                                                              QString sourcePath, QString sourceMD5, QString sourceMimeType,
                                                              StatusCallback onStatus, CancellationToken cancellation = {});

} // namespace SemanticPreflight

} // namespace quorvel
