#include "final-cut-agent/media/SemanticWebProxy.h"

#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace quorvel::SemanticPreflight {

namespace {

constexpr double proxyTimeoutSeconds = 1800;
constexpr double validProxyMaxFramesPerSecond = 8.5;
constexpr qint64 stampMaxBytes = 4 * BoundedFile::kibibyte;

const char *flag(bool value)
{
    return value ? "true" : "false";
}

// Plain functions: these build their values outside the coroutine below.
QCoro::Task<VideoProbe> probeFile(const QString &path)
{
    return SemanticWebProxyGate::probe(path);
}

QCoro::Task<std::optional<VideoProbe>> probeIfPossible(const QString &path)
{
    try {
        co_return co_await SemanticWebProxyGate::probe(path);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Only a real file is a proxy: a link in its place, maybe planted by the agent, could name a
// file outside the workspace.
bool isProxyFile(const QString &proxyPath)
{
    const QFileInfo item(proxyPath);
    return item.isFile() && !item.isSymLink();
}

// ffmpeg writes the proxy with "-y", which follows links: the folder must stay inside the
// workspace, and whatever is at the proxy's path, a dangling link too, goes first.
void clearProxyPlace(const QString &workspacePath, const QString &proxyPath)
{
    const QString folder = QFileInfo(proxyPath).path();
    const auto refuseALeavingFolder = [&] {
        if (!Paths::isInside(folder, workspacePath))
            throw FileSystemError(FileSystemError::Kind::ioFailed, folder, ELOOP,
                                  QStringLiteral("Creating the proxy folder inside the workspace"));
    };
    // Checked before anything is made (no folder appears outside) and again once it exists.
    refuseALeavingFolder();
    if (!QDir().mkpath(folder))
        throw FileSystemError::fromErrno(folder, QStringLiteral("Creating the proxy folder"));
    refuseALeavingFolder();
    const QFileInfo item(proxyPath);
    if ((item.exists() || item.isSymLink()) && !QFile::remove(proxyPath))
        throw FileSystemError::fromErrno(proxyPath, QStringLiteral("Removing the old proxy"));
}

// A hidden name beside the proxy, made new for each run; ffmpeg takes the muxer from ".mp4".
QString stagedProxyPath(const QString &proxyPath)
{
    const QFileInfo proxy(proxyPath);
    return proxy.path() + QStringLiteral("/.") + proxy.completeBaseName() + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4");
}

void moveIntoPlace(const QString &stagedPath, const QString &proxyPath)
{
    if (::rename(QFile::encodeName(stagedPath).constData(), QFile::encodeName(proxyPath).constData()) == 0)
        return;
    const FileSystemError error = FileSystemError::fromErrno(proxyPath, QStringLiteral("Moving the new proxy into place"));
    QFile::remove(stagedPath);
    throw error;
}

} // namespace

QString webProxyPath(const QString &workspacePath, const FCPAssetManifestRecord &record)
{
    const std::optional<QString> key = semanticAssetKey(record);
    if (!key)
        throw FCPMediaError::preflight(8, QStringLiteral("Missing stable FCP media ID."));
    return MediaText::inWorkspace(workspacePath,
                                  assetFolderRelativePath(*key, QStringLiteral("asset_proxies"), QStringLiteral("_proxy_dir"))
                                      + QStringLiteral("/web_764.mp4"));
}

QString proxyStampPath(const QString &proxyPath)
{
    return proxyPath + QStringLiteral(".source_md5.txt");
}

std::optional<QString> readProxyStamp(const QString &proxyPath)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(proxyStampPath(proxyPath), stampMaxBytes);
    if (!bytes)
        return std::nullopt;
    const QString text = Text::trimmingWhitespaceAndNewlines(Text::strictUtf8(*bytes).value_or(QString()));
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

void writeProxyStamp(const QString &sourceMD5, const QString &proxyPath)
{
    AtomicFile::write(proxyStampPath(proxyPath), sourceMD5.toUtf8());
}

bool isValidAnalysisProxy(const VideoProbe &proxy, bool sourceHasAudio)
{
    return proxy.framesPerSecond <= validProxyMaxFramesPerSecond && std::max(proxy.width, proxy.height) <= webProxyMaxEdge
        && (!sourceHasAudio || proxy.audioStreamIndex.has_value());
}

QStringList webProxyArguments(const QString &sourcePath, const QString &outputPath, int maxEdge, double sourceFramesPerSecond,
                              std::optional<int> sourceAudioStreamIndex)
{
    const QString filter = FFmpegService::scaleFilter(maxEdge, webProxyFramesPerSecond, true, std::nullopt, sourceFramesPerSecond);
    const QString audioMap = sourceAudioStreamIndex ? QStringLiteral("0:") + QString::number(*sourceAudioStreamIndex)
                                                    : QStringLiteral("0:a:0?");
    return QStringList{QStringLiteral("-y"), QStringLiteral("-i"), sourcePath, QStringLiteral("-filter_complex"),
                       QStringLiteral("[0:v]") + filter + QStringLiteral("[vout]")}
        + FFmpegService::proxyTranscodeArguments(outputPath, QStringLiteral("vout"), sourceAudioStreamIndex.has_value(),
                                                 audioMap, std::nullopt);
}

namespace {

// The kernel holds ffmpeg to reading its source and writing in the proxy's folder as it stands
// now, inside the workspace: a link the agent swaps in for that folder later leads nowhere, since
// the rule is bound to the folder itself, not to its path.
std::shared_ptr<const Sandbox> proxySandbox(const QString &workspacePath, const QString &sourcePath, const QString &stagedPath)
{
    const QString folder = QFileInfo(QFileInfo(stagedPath).path()).canonicalFilePath();
    const auto refuseALeavingFolder = [&] {
        if (folder.isEmpty() || QFileInfo(QFileInfo(stagedPath).path()).canonicalFilePath() != folder
            || !Paths::isInside(folder, QFileInfo(workspacePath).canonicalFilePath()))
            throw FileSystemError(FileSystemError::Kind::ioFailed, QFileInfo(stagedPath).path(), ELOOP,
                                  QStringLiteral("Confining the proxy's ffmpeg to its folder"));
    };
    refuseALeavingFolder();
    SandboxPolicy policy;
    policy.readable = {sourcePath};
    policy.writable = {folder};
    if (const std::optional<QUrl> ffmpeg = FFmpegService::executableURL())
        policy.executable = {QFileInfo(ffmpeg->toLocalFile()).absolutePath()};
    std::shared_ptr<const Sandbox> sandbox = Sandbox::prepare(policy);
    // Checked again once the rule holds the folder: a swap before it would have bound the rule
    // to the link's target.
    refuseALeavingFolder();
    return sandbox;
}

} // namespace

QCoro::Task<> makeWebProxy(QString workspacePath, QString sourcePath, QString proxyPath, int maxEdge,
                           std::optional<int> sourceAudioStreamIndex, double sourceFramesPerSecond,
                           CancellationToken cancellation)
{
    const QStringList arguments = FFmpegService::applyHardwareAccelerationWhereAvailable(
        webProxyArguments(sourcePath, proxyPath, maxEdge, sourceFramesPerSecond, sourceAudioStreamIndex));
    MediaToolRunOptions options;
    options.timeout = proxyTimeoutSeconds;
    options.cancellation = cancellation;
    options.sandbox = proxySandbox(workspacePath, sourcePath, proxyPath);
    co_await FFmpegService::runAsync(arguments, options, cancellation);
}

QCoro::Task<FCPSemanticUploadSource> prepareVideoUploadSource(FCPAssetManifestRecord record, QString workspacePath,
                                                              QString sourcePath, QString sourceMD5, QString sourceMimeType,
                                                              StatusCallback onStatus, CancellationToken cancellation)
{
    const VideoProbe source = co_await probeFile(sourcePath);
    if (!SemanticWebProxyGate::shouldUseUploadProxy(source))
        co_return FCPSemanticUploadSource{sourcePath, sourceMimeType, false};
    const QString proxy = webProxyPath(workspacePath, record);
    const bool sourceHasAudio = source.audioStreamIndex.has_value();
    if (isProxyFile(proxy) && readProxyStamp(proxy) == sourceMD5) {
        const std::optional<VideoProbe> existing = co_await probeIfPossible(proxy);
        if (existing && isValidAnalysisProxy(*existing, sourceHasAudio))
            co_return FCPSemanticUploadSource{proxy, QStringLiteral("video/mp4"), true};
    }
    deliverStatus(onStatus, QStringLiteral("Creating a lightweight proxy for ") + record.reference + QStringLiteral(" before AI analysis..."));
    clearProxyPlace(workspacePath, proxy);
    // ffmpeg writes a name nobody can know beforehand, so a link swapped in at the proxy's path
    // meanwhile catches nothing; the rename then replaces whatever is there without following it.
    const QString staged = stagedProxyPath(proxy);
    std::exception_ptr failure;
    std::optional<VideoProbe> made;
    try {
        co_await makeWebProxy(workspacePath, sourcePath, staged, webProxyMaxEdge, source.audioStreamIndex, source.framesPerSecond,
                              cancellation);
        made = co_await probeFile(staged);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || !isValidAnalysisProxy(*made, sourceHasAudio))
        QFile::remove(staged);
    if (failure)
        std::rethrow_exception(failure);
    if (!isValidAnalysisProxy(*made, sourceHasAudio))
        throw FCPMediaError::preflight(16, QStringLiteral("Created FCP media web proxy is invalid for semantic analysis. Source has audio: ")
                                               + QLatin1String(flag(sourceHasAudio)) + QStringLiteral("; proxy has audio: ")
                                               + QLatin1String(flag(made->audioStreamIndex.has_value())) + QLatin1Char('.'));
    moveIntoPlace(staged, proxy);
    writeProxyStamp(sourceMD5, proxy);
    co_return FCPSemanticUploadSource{proxy, QStringLiteral("video/mp4"), true};
}

} // namespace quorvel::SemanticPreflight
