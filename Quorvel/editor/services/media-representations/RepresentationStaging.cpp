/*
 * Chooses where unfinished proxies are staged and drives their encoding there.
 * generateRepresentationsIfNeeded compares the policy with what can be reused, names one staged
 * output for each missing proxy, hands the paths to generateProxies and returns its result. The
 * encode is bracketed by a begin and an end count, each with a log line, and its failure is
 * rethrown afterwards. Nothing is moved out of staging here.
 */
#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TrackedPaths.h"
#include "shared/media/MediaError.h"
#include "shared/process/LoggingService.h"
#include "shared/process/MediaToolRun.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace quorvel::VideoRepresentationService {

namespace {

// Names the folder when it is created and recognises it in isWorkspaceStaging, so both must use
// this constant.
const QString kStagingFolderName = QStringLiteral(".asset-staging");

void proxyGenerationLine(const QString &message) { logRepresentationLine(QStringLiteral("ProxyGen"), message); }

QString stagingFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString elapsedText(MonotonicTime start) { return formatFixed(secondsSince(start), 2); }

} // namespace

void logRepresentationLine(const QString &category, const QString &message)
{
    // File names and encoder output may hold line breaks; each step stays one line of the log.
    QString line = message;
    // The pair goes first: replaced singly, one CR LF would show up as two line breaks in the log.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    line.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\n"));
    LoggingService::write(LoggingService::LogLevel::info, category, line);
}

QString trimmedExtension(const QString &extension)
{
    // Only the ends are trimmed: "..tar.gz." gives "tar.gz". The bounds stop both loops on a text
    // of dots alone, which gives an empty string.
    qsizetype begin = 0;
    qsizetype end = extension.size();
    while (begin < end && extension.at(begin) == u'.')
        ++begin;
    while (end > begin && extension.at(end - 1) == u'.')
        --end;
    return extension.mid(begin, end - begin);
}

QString confinementRoot(const AssetModel &asset)
{
    if (const std::optional<QString> workspace = asset.workspaceFolderPath())
        return *workspace;
    return QFileInfo(Paths::standardized(asset.filePath())).path();
}

QString stagingDirectory(const AssetModel &asset)
{
    if (const std::optional<QString> workspace = asset.workspaceFolderPath())
        return FileOps::makeFolderInside(*workspace, kStagingFolderName);
    const QString folder = confinementRoot(asset);
    // mkpath reports only true or false, so the cause is taken from errno. Clearing it first keeps
    // an older error from being reported, and EIO stands in when none was set.
    errno = 0;
    if (!QDir().mkpath(folder))
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, errno ? errno : EIO,
                              QStringLiteral("Creating the staging folder"));
    return folder;
}

namespace {

// Only a workspace's own staging folder is opened again with its project, where what a dead run
// staged is decided on.
bool isWorkspaceStaging(const QString &folder)
{
    // Compares the last path component, so the folder must come without a trailing slash, for
    // which fileName() is empty.
    return QFileInfo(folder).fileName() == kStagingFolderName;
}

} // namespace

QString stagingOutputPath(const QString &folder, const QString &label, const QString &fileExtension)
{
    const QString extension = trimmedExtension(fileExtension);
    // A new UUID per call keeps two runs on the same source from sharing an output file. Label
    // "web-720" with extension ".mp4" ends in "-web-720.mp4".
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'-' + label;
    if (!extension.isEmpty())
        name += u'.' + extension;
    return Paths::joined(folder, name);
}

// Parameters are taken by value so that the coroutine frame owns them across the co_await;
// references could outlive the caller's arguments.
QCoro::Task<GeneratedRepresentations> generateRepresentationsIfNeeded(QString sourcePath, VideoMediaInfo sourceInfo,
                                                                      VideoRepresentationPolicy policy,
                                                                      ReusableRepresentations reusable,
                                                                      QString stagingDirectory,
                                                                      CancellationToken cancellation)
{
    // With both proxies required and only a web path reusable, the canonical proxy alone is
    // encoded.
    const bool needsCanonicalProxy = policy.requiresCanonical && !reusable.canonicalProxyPath;
    const bool needsWebProxy = policy.requiresWeb && !reusable.webProxyPath;
    const QString fileName = QFileInfo(sourcePath).fileName();
    const QString trackingKey = Paths::standardized(sourcePath);
    // Returns before beginProxyGeneration, so a skip leaves the counters unchanged. In its log
    // line "have" also covers a proxy that the policy does not require.
    if (!needsCanonicalProxy && !needsWebProxy) {
        proxyGenerationLine(QStringLiteral("SKIP file=") + fileName +
                            QStringLiteral(" reason=no_proxy_needed canonical=have web=have"));
        co_return GeneratedRepresentations{};
    }

    const ProxyGenerationCount started = beginProxyGeneration(trackingKey);
    // The steady clock keeps the elapsed time right even if the system clock is changed during the
    // encode.
    const MonotonicTime startedAt = std::chrono::steady_clock::now();
    proxyGenerationLine(QStringLiteral("START file=") + fileName + QStringLiteral(" needsCanonical=") +
                        stagingFlag(needsCanonicalProxy) + QStringLiteral(" needsWeb=") + stagingFlag(needsWebProxy) +
                        QStringLiteral(" inFlight=") + QString::number(started.inFlight) +
                        QStringLiteral(" startedTotal=") + QString::number(started.total) +
                        QStringLiteral(" inFlightFiles=") + inFlightFileNames().join(u','));
    // Paths are settled before the encode so that outputs in a workspace's staging folder can be
    // registered first; those in a plain folder are not registered.
    const std::optional<QString> canonicalOutputPath =
        needsCanonicalProxy ? std::optional(stagingOutputPath(stagingDirectory, canonicalStagingLabel,
                                                              policy.canonicalFileExtension))
                            : std::nullopt;
    const std::optional<QString> webOutputPath =
        needsWebProxy ? std::optional(stagingOutputPath(stagingDirectory, webStagingLabel, policy.webFileExtension))
                      : std::nullopt;

    // A proxy ffmpeg is still writing when this process dies is removed by the project's next open.
    for (const std::optional<QString> &output : {canonicalOutputPath, webOutputPath})
        if (output && isWorkspaceStaging(stagingDirectory))
            TrackedPath::stage(*output);
    // Holding the exception lets endProxyGeneration run and the END line be written for a failed
    // encode too.
    std::exception_ptr failure;
    GeneratedRepresentations generated;
    try {
        generated = co_await generateProxies(sourcePath, sourceInfo, policy, needsCanonicalProxy, needsWebProxy,
                                             canonicalOutputPath, webOutputPath, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    const ProxyGenerationCount ended = endProxyGeneration(trackingKey);
    const QString counts = QStringLiteral(" inFlight=") + QString::number(ended.inFlight) +
                           QStringLiteral(" completedTotal=") + QString::number(ended.total);
    if (failure) {
        // The description is read from the exception being handled, so it is rethrown and caught
        // inside the lambda; the rethrow below then passes the same exception to the caller.
        const QString description = [&failure] {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                return describeCurrentException();
            }
        }();
        proxyGenerationLine(QStringLiteral("END file=") + fileName + QStringLiteral(" status=error elapsed=") +
                            elapsedText(startedAt) + QStringLiteral("s error=") + description + counts);
        std::rethrow_exception(failure);
    }
    proxyGenerationLine(QStringLiteral("END file=") + fileName + QStringLiteral(" status=ok elapsed=") +
                        elapsedText(startedAt) + u's' + counts);
    co_return generated;
}

} // namespace quorvel::VideoRepresentationService
