#include "Quorvel/editor/services/backend/SSEEvent.h"

#include "Quorvel/editor/services/backend/SSEEventLog.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/NumberFormat.h"

namespace quorvel {

using coding::CodingContext;
using coding::DecodingError;
using nlohmann::json;

namespace {

// Calls f(type string, job field) for each job kind, in the order of the event's fields.
template <class Event, class F>
void forEachJobField(Event &e, F &&f)
{
    f("client_terminal_command", e.clientTerminalCommand);
    f("client_look_at", e.clientLookAt);
    f("client_add_asset", e.clientAddAsset);
    f("client_copy_asset_to_workspace", e.clientCopyAssetToWorkspace);
    f("client_download_file_from_gcs_to_workspace", e.clientDownloadFileFromGCSToWorkspace);
    f("client_add_caption", e.clientAddCaption);
    f("client_voice_clean", e.clientVoiceClean);
    f("client_magick_image_edit", e.clientMagickImageEdit);
    f("client_ffmpeg_media_edit", e.clientFFmpegMediaEdit);
    f("client_update_asset_filename", e.clientUpdateAssetFilename);
    f("client_validate_assets", e.clientValidateAssets);
    f("client_serialize_assets", e.clientSerializeAssets);
    f("client_validate_and_render", e.clientValidateAndRender);
    f("client_file_read", e.clientFileRead);
    f("client_file_write", e.clientFileWrite);
}

const QString kEnvelope = QStringLiteral("[SSEModels.SSEEvent.init]");

void envelopeLine(const QString &text)
{
    SSEEventLog::line(kEnvelope + text);
}

// "metadata" and "arguments": when present, an object (null included fails); only simple
// entries are kept, and an object that keeps none is no map.
std::optional<DynamicJSONObject> flatMap(coding::JsonDecoder &c, const char *key, bool acceptStringLists)
{
    const auto it = c.object().find(key);
    if (it == c.object().end())
        return std::nullopt;
    coding::CodingPathScope scope(c.context(), coding::CodingKey::key(QString::fromUtf8(key)));
    if (it->is_null())
        throw DecodingError::valueNotFound(QStringLiteral("KeyedDecodingContainer<DynamicCodingKey>"), c.codingPath());
    coding::detail::expectObject(*it, c.codingPath());
    DynamicJSONObject map = DynamicJSON::readFlatObject(*it, acceptStringLists);
    if (map.empty())
        return std::nullopt;
    return map;
}

void logMediaEditDecoded(const ClientFFmpegMediaEditEvent &job)
{
    envelopeLine(QStringLiteral(" ✅ Successfully decoded client_ffmpeg_media_edit event"));
    envelopeLine(QStringLiteral("   Job ID: ") + job.jobId);
    envelopeLine(QStringLiteral("   Reply Token: ") + SSEEventLog::redactedMarker());
    envelopeLine(QStringLiteral("   Commands count: %1").arg(job.commands.size()));
    envelopeLine(QStringLiteral("   Timeout: ") + (job.timeout ? formatShortest(*job.timeout) : QStringLiteral("nil")));
    envelopeLine(QStringLiteral("   Environment: ")
                 + (job.environment ? SSEEventLog::environmentKeysText(*job.environment) : QStringLiteral("nil")));
}

void logMediaEditFailure(const DecodingError &error)
{
    envelopeLine(QStringLiteral(" ❌ Failed to decode client_ffmpeg_media_edit event"));
    envelopeLine(QStringLiteral("   Error: ") + error.description());
    envelopeLine(QStringLiteral("   Error type: DecodingError"));
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        envelopeLine(QStringLiteral("   Type mismatch: expected ") + error.typeName());
        break;
    case DecodingError::Kind::valueNotFound:
        envelopeLine(QStringLiteral("   Value not found: expected ") + error.typeName());
        break;
    case DecodingError::Kind::keyNotFound:
        envelopeLine(QStringLiteral("   Key not found: ") + (error.key() ? error.key()->stringValue : QString()));
        break;
    case DecodingError::Kind::dataCorrupted:
        envelopeLine(QStringLiteral("   Data corrupted: ") + error.debugDescription());
        break;
    }
    envelopeLine(QStringLiteral("   Coding path: ") + SSEEventLog::pathText(error.codingPath()));
}

// The media-edit job is the one whose failure leaves the event standing.
void decodeMediaEditJob(const json &object, CodingContext &context, std::optional<ClientFFmpegMediaEditEvent> &field)
{
    envelopeLine(QStringLiteral(" 🔍 Decoding client_ffmpeg_media_edit event..."));
    try {
        ClientFFmpegMediaEditEvent job;
        coding::Codec<ClientFFmpegMediaEditEvent>::decode(object, job, context);
        logMediaEditDecoded(job);
        field = std::move(job);
    } catch (const DecodingError &error) {
        logMediaEditFailure(error);
        field.reset();
    }
}

// The envelope's own scalar keys, in reading order; shared by reading and writing.
template <class C, class Event>
void codeScalars(C &c, Event &event)
{
    c.required("type", event.type);
    c.optional("message", event.message);
    c.optional("payload", event.payload);
    c.optional("ts", event.ts);
    c.optional("request_id", event.requestId);
    c.optional("stage", event.stage);
    c.optional("tool_name", event.toolName);
}

SSEEvent decodeEvent(const json &value, CodingContext &context)
{
    coding::JsonDecoder c(coding::detail::expectObject(value, context.path), context);
    SSEEvent event;
    codeScalars(c, event);
    event.metadata = flatMap(c, "metadata", false);
    event.arguments = flatMap(c, "arguments", true);
    const std::string type = event.type.toStdString();
    forEachJobField(event, [&](const char *jobType, auto &field) {
        if (type != jobType)
            return;
        using Job = typename std::decay_t<decltype(field)>::value_type;
        if constexpr (std::is_same_v<Job, ClientFFmpegMediaEditEvent>) {
            decodeMediaEditJob(c.object(), context, field);
        } else {
            Job job;
            coding::Codec<Job>::decode(c.object(), job, context);
            field = std::move(job);
        }
    });
    return event;
}

// The present jobs' keys, merged at the top level where decoding reads them; a later job's key wins.
void mergeJobs(const SSEEvent &event, json &object, CodingContext &context)
{
    forEachJobField(event, [&](const char *, const auto &field) {
        if (!field)
            return;
        using Job = typename std::decay_t<decltype(field)>::value_type;
        const json jobObject = coding::Codec<Job>::encode(*field, context);
        for (auto it = jobObject.begin(); it != jobObject.end(); ++it)
            object[it.key()] = it.value();
    });
}

json encodeEvent(const SSEEvent &event, CodingContext &context)
{
    json object = json::object();
    coding::JsonEncoder c(object, context);
    codeScalars(c, const_cast<SSEEvent &>(event)); // the encoder only reads
    if (event.metadata)
        object["metadata"] = DynamicJSON::encodeObject(*event.metadata);
    if (event.arguments)
        object["arguments"] = DynamicJSON::encodeObject(*event.arguments);
    mergeJobs(event, object, context);
    return object;
}

// The present jobs' keys as mergeJobs merges them, each job's in the order its record writes them
// (a key a later job repeats keeps its first place and takes the later value).
nlohmann::ordered_json jobKeysInOrder(const SSEEvent &event)
{
    nlohmann::ordered_json merged = nlohmann::ordered_json::object();
    forEachJobField(event, [&](const char *, const auto &field) {
        if (!field)
            return;
        using Job = typename std::decay_t<decltype(field)>::value_type;
        const QByteArray bytes = coding::Codec<Job>::wireBytes(*field, coding::DateStrategy::iso8601);
        const auto job = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
        for (auto it = job.begin(); it != job.end(); ++it)
            merged[it.key()] = it.value();
    });
    return merged;
}

// The wire bytes keep the envelope's own key order, and the payload's, which a document would sort.
void writeEvent(const SSEEvent &event, coding::JsonStreamState &state)
{
    JsonWriter &out = state.writer;
    out.beginObject();
    coding::JsonStreamEncoder c(state);
    codeScalars(c, const_cast<SSEEvent &>(event)); // the encoder only reads
    if (event.metadata) {
        out.key("metadata");
        out.value(DynamicJSON::encodeObject(*event.metadata));
    }
    if (event.arguments) {
        out.key("arguments");
        out.value(DynamicJSON::encodeObject(*event.arguments));
    }
    const nlohmann::ordered_json jobs = jobKeysInOrder(event);
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        out.key(it.key());
        out.value(json(it.value()));
    }
    out.endObject();
}

} // namespace

SSEEvent SSEEvent::decode(const QByteArray &bytes)
{
    return coding::decodeValue<SSEEvent>(coding::readJson(bytes, {maxEventBytes, maxEventDepth}));
}

QByteArray SSEEvent::encode() const
{
    return coding::detail::writeStreamed(coding::DateStrategy::iso8601,
                                         [this](coding::JsonStreamState &state) { writeEvent(*this, state); });
}

} // namespace quorvel

nlohmann::json quorvel::coding::Codec<quorvel::SSEEvent>::encode(const SSEEvent &value, CodingContext &context)
{
    return encodeEvent(value, context);
}

void quorvel::coding::Codec<quorvel::SSEEvent>::decode(const nlohmann::json &value, SSEEvent &out,
                                                       CodingContext &context)
{
    out = decodeEvent(value, context);
}
