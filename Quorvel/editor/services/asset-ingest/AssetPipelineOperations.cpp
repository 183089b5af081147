// The pipeline's operations: ffmpeg and ImageMagick through the process services, and the
// backend's voice cleaning of a remote file with the download of its result.

#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FileDownload.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/MagickImageService.h"
#include "shared/timeline-model/DraftAssetPath.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace quorvel::AssetPipelineService {

namespace {

const QString cleanVoiceTool = QStringLiteral("clean_voice");
constexpr int requestTimeoutMilliseconds = 60000;

// What a failed download of the pipeline says after the address.
QString downloadFailureDetail(const DownloadError &error, const QString &destination)
{
    switch (error.kind()) {
    case DownloadError::Kind::httpStatus: return QStringLiteral("HTTP error");
    case DownloadError::Kind::tooLarge:
    case DownloadError::Kind::cannotWrite: return QStringLiteral("Cannot write '%1'").arg(destination);
    default: return error.detail();
    }
}

// Named apart from the service's own logger: in a unity unit this one would hide that one.
void logOperationLine(const QString &line)
{
    LogSink::info(QStringLiteral("AssetPipelineService"), QStringLiteral("[AssetPipelineService] ") + line);
}

bool isHttpURLText(const QString &text)
{
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

int httpStatus(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The output of an ffmpeg or magick command: its last argument as written, a literal path.
QString commandOutput(const QStringList &arguments, const QString &label, const QString &tool)
{
    if (arguments.isEmpty() || arguments.last().startsWith(u'-'))
        throw AssetPipelineError::missingOutputPath(label, tool);
    const QString output = arguments.last();
    if (output.startsWith(u'$'))
        throw AssetPipelineError::operationFailed(label, tool, QStringLiteral("Output path must be a literal file path, not an asset reference"));
    return output;
}

QStringList resolvedArguments(const QStringList &arguments, const QHash<QString, QString> &resolvedPaths, const QString &label)
{
    QStringList run;
    for (const QString &argument : arguments)
        run << resolveReference(argument, resolvedPaths, label);
    return run;
}

using ToolRun = std::function<QCoro::Task<TerminalProcessResult>(QStringList arguments, std::optional<QString> workingDirectory)>;

// ffmpeg and magick: references resolved, the output's folder made, the tool run in the working
// folder; "-y" is added for ffmpeg, which would otherwise wait for an answer on an existing output.
QCoro::Task<QString> runToolOperation(QString tool, QString logPrefix, bool overwrite, ToolRun run, QStringList arguments,
                                      QString label, QHash<QString, QString> resolvedPaths, std::optional<QString> workingDirectory)
{
    QStringList runArguments = resolvedArguments(arguments, resolvedPaths, label);
    const QString output = commandOutput(arguments, label, tool);
    ensureParentDirectory(resolveOutputURL(output, workingDirectory));
    if (overwrite && !runArguments.contains(QStringLiteral("-y")))
        runArguments.prepend(QStringLiteral("-y"));
    logOperationLine(logPrefix + runArguments.join(u' '));
    try {
        co_await run(runArguments, workingDirectory);
    } catch (const MediaToolError &error) {
        const QString message = error.errorCase() == MediaToolError::Case::nonZeroExit ? error.standardError() : error.description();
        throw AssetPipelineError::operationFailed(label, tool, message);
    }
    co_return output;
}

QCoro::Task<TerminalProcessResult> runFFmpeg(QStringList arguments, std::optional<QString> workingDirectory)
{
    MediaToolRunOptions options;
    options.workingDirectory = workingDirectory;
    co_return co_await FFmpegService::runAsync(arguments, options);
}

QCoro::Task<TerminalProcessResult> runMagick(QStringList arguments, std::optional<QString> workingDirectory)
{
    MagickImageService::RunOptions options;
    options.workingDirectory = workingDirectory;
    co_return co_await MagickImageService::runAsync(arguments, options);
}

QCoro::Task<QString> runCleanVoiceOperation(QStringList arguments, QString label, QHash<QString, QString> resolvedPaths,
                                            std::optional<QString> workingDirectory)
{
    QStringList positional;
    for (const QString &argument : arguments)
        if (!argument.startsWith(u'-'))
            positional << argument;
    if (positional.size() < 2)
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool, QStringLiteral("clean_voice requires a source and output path"));
    const bool video = arguments.contains(QStringLiteral("--video")) || arguments.contains(QStringLiteral("-v"));
    const QString source = resolveReference(positional.first(), resolvedPaths, label);
    const QString output = positional.last();
    if (source.startsWith(QLatin1String("gs://"))) {
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool,
                                                  QStringLiteral("gs:// URIs not yet supported in CLI export. Use http/https URLs."));
    }
    if (!isHttpURLText(source)) {
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool,
                                                  QStringLiteral("clean_voice requires a remote URL source in CLI export mode. Local file '%1' cannot be processed without upload infrastructure.")
                                                      .arg(source));
    }
    const QJsonObject reply = co_await requestVoiceClean(QUrl(source), video);
    const QJsonValue download = reply.value(QStringLiteral("download_url"));
    const QUrl downloadURL(download.toString(), QUrl::StrictMode);
    if (!download.isString() || !downloadURL.isValid() || downloadURL.scheme().isEmpty())
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool, QStringLiteral("No download URL in response"));
    // Only a web address is fetched: a file: or other URL from the reply must not read this machine.
    if (!isHttpURL(downloadURL))
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool, QStringLiteral("Download URL must use http or https"));
    if (output.startsWith(u'$'))
        throw AssetPipelineError::operationFailed(label, cleanVoiceTool, QStringLiteral("Output path must be a literal file path, not an asset reference"));
    const QString destination = resolveOutputURL(output, workingDirectory);
    ensureParentDirectory(destination);
    co_await downloadFile(downloadURL, destination);
    co_return output;
}

} // namespace

QCoro::Task<QString> executeOperation(QString tool, QStringList arguments, QString label, QHash<QString, QString> resolvedPaths,
                                      std::optional<QString> workingDirectory)
{
    const QString name = tool.toLower();
    if (name == cleanVoiceTool)
        co_return co_await runCleanVoiceOperation(arguments, label, resolvedPaths, workingDirectory);
    if (name == QLatin1String("ffmpeg")) {
        co_return co_await runToolOperation(QStringLiteral("ffmpeg"), QStringLiteral("FFmpeg command: ffmpeg "), true, runFFmpeg,
                                            arguments, label, resolvedPaths, workingDirectory);
    }
    if (name == QLatin1String("magick")) {
        co_return co_await runToolOperation(QStringLiteral("magick"), QStringLiteral("Magick command: magick "), false, runMagick,
                                            arguments, label, resolvedPaths, workingDirectory);
    }
    if (name == QLatin1String("add_caption"))
        logOperationLine(QStringLiteral("Skipping add_caption (requires video rendering)"));
    throw AssetPipelineError::unsupportedOperation(label, tool);
}

QString resolveReference(const QString &argument, const QHash<QString, QString> &resolvedPaths, const QString &label)
{
    QString name;
    if (argument.startsWith(QLatin1String("$assets.")))
        name = argument.mid(8);
    else if (argument.startsWith(QLatin1String("$asset_")))
        name = argument.mid(1);
    else
        return argument;
    const auto found = resolvedPaths.constFind(name);
    if (found == resolvedPaths.constEnd())
        throw AssetPipelineError::missingSourceAsset(label, argument);
    return *found;
}

QString resolveOutputURL(const QString &path, const std::optional<QString> &workingDirectory)
{
    return resolveDraftAssetPath(path, workingDirectory);
}

void ensureParentDirectory(const QString &filePath)
{
    // The file system's own error goes to the caller as it is: its reason (a file where the
    // folder goes, no permission) is what the user needs to mend the pipeline.
    FileOps::makeFolders(QFileInfo(filePath).absolutePath());
}

QCoro::Task<QJsonObject> requestVoiceClean(QUrl source, bool video)
{
    const QString base = qEnvironmentVariableIsSet("BACKEND_HOST") ? qEnvironmentVariable("BACKEND_HOST")
                                                                   : QStringLiteral("http://127.0.0.1:5002");
    // Only a text that is no URL is refused here; any other address goes to the transport, whose
    // own error (an unknown protocol, a refused connection) is what the user then reads.
    const QUrl address(base + QStringLiteral("/audio/voice-clean"), QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty())
        throw AssetPipelineError::operationFailed(QString(), cleanVoiceTool, QStringLiteral("Invalid backend URL"));
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMilliseconds);
    const QJsonObject body{{QStringLiteral("file_url"), source.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("video"), video},
                           {QStringLiteral("wait_for_result"), true}};
    QNetworkAccessManager network;
    OwnedReply reply(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    co_await ReplyFinished(reply.get());
    const QByteArray bytes = reply->readAll();
    const int status = httpStatus(*reply);
    // No answer at all is the transfer's own failure, passed on as it is.
    if (status == 0 && reply->error() != QNetworkReply::NoError)
        throw NetworkTransferError(reply->error(), reply->errorString());
    if (status < 200 || status > 299) {
        const std::optional<QString> text = Text::strictUtf8(bytes);
        throw AssetPipelineError::operationFailed(QString(), cleanVoiceTool,
                                                  QStringLiteral("API error: ") + text.value_or(QStringLiteral("Unknown error")));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    if (!document.isObject())
        throw AssetPipelineError::operationFailed(QString(), cleanVoiceTool, QStringLiteral("Invalid JSON response"));
    co_return document.object();
}

QCoro::Task<void> downloadFile(QUrl source, QString destination)
{
    ensureParentDirectory(destination);
    // The bytes land beside the destination and replace it only once the whole answer is a 2xx.
    DownloadOptions options;
    options.timeout = std::chrono::milliseconds(requestTimeoutMilliseconds);
    try {
        QCoro::Task<> downloading = downloadToFile(source, destination, options);
        co_await std::move(downloading);
    } catch (const DownloadError &error) {
        // A transfer without an answer and a move the file system refused are those errors
        // themselves; only an answer that is no 2xx is the download's own failure.
        if (error.kind() == DownloadError::Kind::transfer)
            throw NetworkTransferError(error.networkError(), error.detail());
        if (error.fileSystemError())
            std::rethrow_exception(error.fileSystemError());
        throw AssetPipelineError::downloadFailed(error.shownURL(), downloadFailureDetail(error, destination));
    }
}

} // namespace quorvel::AssetPipelineService
