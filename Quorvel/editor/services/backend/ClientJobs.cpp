#include "Quorvel/editor/services/backend/ClientJobs.h"

#include "Quorvel/editor/services/backend/ClientJobCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {

using jobcoding::PayloadRule;
using nlohmann::json;

namespace jobcoding {

std::optional<DynamicJSONObject> readPayload(coding::JsonDecoder &c, PayloadRule rule)
{
    const auto it = c.object().find("request_payload");
    if (it == c.object().end())
        return std::nullopt;
    coding::CodingContext &context = c.context();
    coding::CodingPathScope scope(context, coding::CodingKey::key(QStringLiteral("request_payload")));
    DynamicJSONObject payload;
    if (rule == PayloadRule::value) {
        DynamicJSONValue value = DynamicJSON::decodeValue(*it, context);
        if (value.is<DynamicJSONObject>())
            payload = value.as<DynamicJSONObject>();
    } else {
        if (it->is_null())
            throw coding::DecodingError::valueNotFound(QStringLiteral("KeyedDecodingContainer<DynamicCodingKey>"),
                                                       context.path);
        coding::detail::expectObject(*it, context.path);
        if (rule == PayloadRule::loose)
            payload = DynamicJSON::decodeLooseObject(*it, context);
        else
            payload = DynamicJSON::readFlatObject(*it, rule == PayloadRule::flatWithLists);
    }
    if (payload.empty())
        return std::nullopt;
    return payload;
}

QStringList readLenientList(const coding::JsonDecoder &c, const char *key)
{
    const auto it = c.object().find(key);
    QStringList list;
    if (it == c.object().end() || !it->is_array())
        return list;
    for (const json &element : *it) {
        if (!element.is_string())
            return {};
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

QUuid readUuidText(coding::JsonDecoder &c, const char *key)
{
    QString text;
    c.required(key, text);
    if (auto parsed = parseUuid(text); parsed && text.size() == 36)
        return *parsed;
    c.failAt(key, QStringLiteral("%1 must be a UUID string").arg(QString::fromUtf8(key)));
}

} // namespace jobcoding

template <class C>
void CommandItem::code(C &c)
{
    c.required("command_arguments", commandArguments);
}

template <class C>
void ClientTerminalCommandEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("command", command);
    c.required("args", args);
    c.optional("working_directory", workingDirectory);
    c.optional("input", input);
    c.optional("timeout", timeout);
    jobcoding::codePayload(c, PayloadRule::flatWithLists, requestPayload);
}

template <class C>
void ClientAddAssetEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    jobcoding::codeLenientList(c, "paths", paths);
    jobcoding::codePayload(c, PayloadRule::value, requestPayload);
}

template <class C>
void ClientCopyAssetToWorkspaceEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    jobcoding::codeLenientList(c, "paths", paths);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientValidateAssetsEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    jobcoding::codeLenientList(c, "paths", paths);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientDownloadFileFromGCSToWorkspaceEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("signed_url", signedUrl);
    c.required("file_name", fileName);
    c.optional("human_readable_file_name", humanReadableFileName);
    c.optional("mime_type", mimeType);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientAddCaptionEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    jobcoding::codeUuidText(c, "segment_id", segmentId);
    jobcoding::codePayload(c, PayloadRule::flatWithLists, requestPayload);
}

template <class C>
void ClientVoiceCleanEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    jobcoding::codeUuidText(c, "asset_key", assetKey);
    if constexpr (C::decoding) {
        // A clip URL that does not parse is no clip URL; it never fails the job.
        std::optional<QString> text;
        c.optional("clip_url", text);
        clipURL.reset();
        if (text && !text->isEmpty()) {
            const QUrl url(*text, QUrl::StrictMode);
            if (url.isValid())
                clipURL = url;
        }
    } else if (clipURL) {
        const QString text = clipURL->toString(QUrl::FullyEncoded);
        c.required("clip_url", text);
    }
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientMagickImageEditEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("commands", commands);
    c.optional("environment", environment);
    c.optional("timeout", timeout);
}

template <class C>
void ClientUpdateAssetFilenameEvent::code(C &c)
{
    c.required("asset_key", assetKey);
    c.required("human_readable_file_name", humanReadableFileName);
}

template <class C>
void ClientSerializeAssetsEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.optional("require_gcs_uri", requireGcsUri);
}

template <class C>
void ClientValidateAndRenderEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("yaml_text", yamlText);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientFileReadEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("file_path", filePath);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

template <class C>
void ClientFileWriteEvent::code(C &c)
{
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("file_path", filePath);
    c.required("content_b64", contentB64);
    jobcoding::codePayload(c, PayloadRule::loose, requestPayload);
}

} // namespace quorvel

QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::CommandItem)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientTerminalCommandEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientAddAssetEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientCopyAssetToWorkspaceEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientValidateAssetsEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientDownloadFileFromGCSToWorkspaceEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientAddCaptionEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientVoiceCleanEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientMagickImageEditEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientUpdateAssetFilenameEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientSerializeAssetsEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientValidateAndRenderEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientFileReadEvent)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::ClientFileWriteEvent)
