/*
 * Ties the members of the asset preprocessing records to their key names and builds their codecs
 * from those lists, with a response holding results and a result holding keyframes.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"

namespace quorvel {

// imageData has no key here, yet operator== compares it, so a keyframe that carries image bytes
// differs from its decoded copy.
template <class C>
void AssetKeyframe::code(C &c)
{
    c.optional("timestamp_seconds", timestampSeconds);
    c.optional("description", description);
}

// The strings are the exchanged names and must stay as they are when a member is renamed;
// "assetKey" is the one key with a capital letter.
template <class C>
void AssetPreprocessingResult::code(C &c)
{
    c.required("name", name);
    c.optional("frontend_file_path", frontendFilePath);
    c.required("type", type);
    c.required("mimetype", mimetype);
    c.required("source", source);
    c.optional("ext", ext);
    c.optional("size_bytes", sizeBytes);
    c.optional("gemini_file_api_uri", geminiFileApiUri);
    c.optional("gcs_uri", gcsUri);
    c.optional("cached_keyframes_gcs_uri", cachedKeyframesGcsUri);
    c.optional("width", width);
    c.optional("height", height);
    c.optional("duration", duration);
    c.optional("summary", summary);
    c.optional("summary_success", summarySuccess);
    c.optional("summary_source", summarySource);
    c.optional("summary_error", summaryError);
    c.optional("keyframes", keyframes);
    c.optional("usage_metadata", usageMetadata);
    c.optional("cached_at", cachedAt);
    c.optional("skip_gemini_upload", skipGeminiUpload);
    c.optional("human_readable_file_name", humanReadableFileName);
    c.optional("assetKey", assetKey);
}

template <class C>
void AssetPreprocessResponse::code(C &c)
{
    c.required("assets", assets);
}

} // namespace quorvel

// Placed after the code templates, whose bodies must be visible where they are instantiated, and
// outside the namespace, hence the qualified names.
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::AssetKeyframe)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::AssetPreprocessingResult)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::AssetPreprocessResponse)
