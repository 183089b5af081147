#include "Quorvel/editor/services/backend/FinalPayload.h"

#include "platform/foundation/Iso8601.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"

#include <QTimeZone>

namespace quorvel {

template <class C>
void FinalPayload::InlineVideo::code(C &c)
{
    c.optional("base64", base64);
    c.optional("filename", filename);
    c.optional("mime", mime);
    c.optional("gcs_uri", gcsUri);
    c.optional("signed_url", signedUrl);
    c.optional("expires_at", expiresAt);
}

template <class C>
void FinalPayload::code(C &c)
{
    c.required("text", text);
    c.optional("yaml", yaml);
    c.optional("success", success);
    c.optional("error", error);
    c.optional("file_path", filePath);
    c.optional("workspace_path", workspacePath);
    c.optional("asset_type", assetType);
    c.optional("human_readable_filename", humanReadableFilename);
    c.optional("video", video);
    c.optional("provenance", provenance);
}

} // namespace quorvel

// The backend gives the reply's keys an order of its own ("video" before "provenance"); a document
// would sort them.
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::FinalPayload::InlineVideo)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::FinalPayload)

using nlohmann::json;
using quorvel::GenerateProvenance;

json quorvel::coding::Codec<GenerateProvenance>::encode(const GenerateProvenance &value, CodingContext &context)
{
    json object = json::object();
    object["tool_id"] = value.toolId.toStdString();
    object["mode_id"] = value.modeId.toStdString();
    object["timestamp"] = quorvel::iso8601Text(value.timestamp).toStdString();
    if (value.seed)
        object["seed"] = *value.seed;
    if (value.prompt)
        object["prompt"] = value.prompt->toStdString();
    object["input_asset_paths"] = encodeAt(value.inputAssetPaths, context);
    object["parameters"] = quorvel::DynamicJSON::encodeObject(value.parameters);
    if (value.backendModelId)
        object["backend_model_id"] = value.backendModelId->toStdString();
    return object;
}

namespace {

// On the wire the keys follow the record's fields, as the backend writes them; a document would
// sort them.
void writeProvenanceInFieldOrder(const GenerateProvenance &value, quorvel::coding::JsonStreamState &state)
{
    const json object = quorvel::coding::Codec<GenerateProvenance>::encode(value, state.context);
    state.writer.beginObject();
    for (const char *key : {"tool_id", "mode_id", "timestamp", "seed", "prompt", "input_asset_paths", "parameters",
                            "backend_model_id"}) {
        if (const auto it = object.find(key); it != object.end()) {
            state.writer.key(key);
            state.writer.value(*it);
        }
    }
    state.writer.endObject();
}

} // namespace

QUORVEL_DEFINE_WIRE_WRITER(quorvel::GenerateProvenance, writeProvenanceInFieldOrder)

namespace {

// ISO 8601 text in whole seconds, else seconds since 1970; anything else (or nothing), a text
// with a fraction of a second too, is now.
QDateTime provenanceTimestamp(const json &object)
{
    const auto it = object.find("timestamp");
    if (it != object.end()) {
        if (it->is_string()) {
            if (auto parsed = quorvel::parseIso8601(QString::fromStdString(it->get<std::string>())))
                return *parsed;
        } else if (it->is_number()) {
            return QDateTime::fromMSecsSinceEpoch(qint64(it->get<double>() * 1000.0), Qt::UTC);
        }
    }
    return QDateTime::currentDateTimeUtc();
}

} // namespace

void quorvel::coding::Codec<GenerateProvenance>::decode(const json &value, GenerateProvenance &out,
                                                        CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    GenerateProvenance read;
    c.required("tool_id", read.toolId);
    c.required("mode_id", read.modeId);
    read.timestamp = provenanceTimestamp(c.object());
    c.optional("seed", read.seed);
    c.optional("prompt", read.prompt);
    c.optionalOr("input_asset_paths", read.inputAssetPaths, {});
    if (c.hasValue("parameters")) {
        CodingPathScope scope(context, CodingKey::key(QStringLiteral("parameters")));
        read.parameters = quorvel::DynamicJSON::decodeObject(c.object().at("parameters"), context);
    }
    c.optional("backend_model_id", read.backendModelId);
    out = std::move(read);
}
