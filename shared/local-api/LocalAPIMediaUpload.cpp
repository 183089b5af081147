#include "shared/local-api/LocalAPIMediaUpload.h"

#include "shared/local-api/AssetFingerprints.h"
#include "shared/local-api/FCPMediaError.h"
#include "shared/local-api/JudgedMediaFile.h"
#include "shared/local-api/SemanticAssetUpload.h"
#include "shared/local-api/LocalAPIMediaPaths.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BlockingExecutor.h"

#include <nlohmann/json.hpp>

namespace quorvel::LocalAPIMediaUpload {

namespace {

// The upload's own cap: the file is hashed and streamed, never held, but an agent's file is
// not sent to storage past this.
constexpr qint64 maxUploadBytes = 16LL * 1024 * 1024 * 1024;

// A plain function: the lambda stays out of the coroutine. The file is opened as the route's
// ffmpeg would have it opened, a regular file within the cap, and read from then on as opened.
QCoro::Task<std::shared_ptr<const JudgedMediaFile>> resolveInput(const QString &assetPath, const LocalAPIMediaPaths::Scope &scope)
{
    return BlockingExecutor::shared().runBlocking([assetPath, scope] {
        const QString file = LocalAPIMediaPaths::resolveWorkspaceFile(assetPath, scope, LocalAPIMediaPaths::existingInput);
        return JudgedMediaFile::open(file, assetPath, scope, maxUploadBytes);
    });
}

QCoro::Task<QString> contentMD5(std::shared_ptr<const JudgedMediaFile> file)
{
    try {
        co_return co_await AssetFingerprints::computeContentMD5Async(file->openablePath());
    } catch (const FCPMediaError &) {
        throw FCPMediaError::failedToComputeMD5(file->path());
    }
}

} // namespace

QCoro::Task<Answer> upload(QString assetPath, LocalAPIMediaPaths::Scope scope, QUrl backendBaseURL, QString accessToken)
{
    try {
        const std::shared_ptr<const JudgedMediaFile> file = co_await resolveInput(assetPath, scope);
        const QString md5 = co_await contentMD5(file);
        const QString mimeType = LocalAPIMediaPaths::mediaContentType(file->path());
        const std::optional<QString> token = accessToken;
        const QString uri = co_await SemanticPreflight::uploadSemanticSource(file->path(), md5, mimeType, backendBaseURL, token, {},
                                                                            file->openablePath());
        co_return Answer{200, ToolAPIJSON::compact({{"success", true},
                                                    {"gcs_uri", uri.toStdString()},
                                                    {"source_content_md5", md5.toStdString()},
                                                    {"mime_type", mimeType.toStdString()}})};
    } catch (const std::exception &error) {
        co_return Answer{500, ToolAPIJSON::errorObject(mediaErrorText(error))};
    }
}

} // namespace quorvel::LocalAPIMediaUpload
