/*
 * Decodes JSON text into the backend record types and checks the order in which the encoder writes
 * their keys back. Each sample goes through one helper, which decodes the text, encodes the record
 * in wire style and parses those bytes again; a second helper lists the resulting keys for
 * comparison. Only key order is compared here, so the sample values are short placeholders. Nested
 * records are reached by indexing into the rewritten form of the response that contains them.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/AssetCloudVariantService.h"
#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "Quorvel/editor/services/backend/GCSUploader.h"
#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace quorvel {
namespace {

using Keys = std::vector<std::string>;
using nlohmann::ordered_json;

// Iteration over an ordered_json object follows insertion order, so the list returned is the order
// in which the keys stood in the parsed text.
Keys keysOf(const ordered_json &object)
{
    Keys keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The wire bytes of a record read from `text`, as an object that keeps their key order.
template <class T>
ordered_json rewritten(const char *text)
{
    // The input is parsed into the plain json type, which sorts object keys, so the order in
    // `text` is already lost before the record is decoded.
    const T record = coding::decodeValue<T>(nlohmann::json::parse(text));
    // This second parse has to use ordered_json. With plain json the keys would come back sorted,
    // and the comparison would no longer depend on what the encoder wrote.
    return ordered_json::parse(coding::encodeJson(record, coding::JsonStyle::wire).toStdString());
}

// The backend's records come back with their keys in the order of their fields, whatever order
// they were received in, nested records too.
TEST(BackendRecords, RecordsWriteTheirKeysInTheirFieldsOrder)
{
    struct Case {
        const char *name;
        // A callable returning JSON hides the record type, so rows for different templates fit in
        // one array. The decoding runs when the loop calls it, not when the table is built.
        std::function<ordered_json()> written;
        Keys keys;
    };
    const Case cases[] = {
        {"asset cache record",
         [] {
             // The sample lists its keys in the reverse of the expected order, as the other rows
             // do. Neither echoing the input nor sorting can pass: sorted, this record would begin
             // with contains_face, while content_md5 is expected first.
             return rewritten<AssetCacheRecord>(
                 R"({"created_at": "c", "contains_face": true, "mime_type": "m", "gcs_uri": "g", "content_md5": "a"})");
         },
         {"content_md5", "gcs_uri", "mime_type", "contains_face", "created_at"}},
        {"cloud variant record",
         [] {
             return rewritten<AssetCloudVariantRecord>(
                 R"({"updated_at": "u", "created_at": "c", "has_alpha": false, "fps": 30, "height": 2, "width": 1,
                     "file_size_bytes": 9, "mime_type": "m", "gcs_uri": "g", "cloud_content_md5": "b", "variant": "v",
                     "source_content_md5": "a"})");
         },
         {"source_content_md5", "variant", "cloud_content_md5", "gcs_uri", "mime_type", "file_size_bytes", "width", "height",
          "fps", "has_alpha", "created_at", "updated_at"}},
        {"signed URL",
         [] {
             // The keys inside headers_to_send are not looked at, since keysOf lists just the top
             // level of the object it is given.
             return rewritten<GCSSignedURLInfo>(
                 R"({"signer": "s", "headers_to_send": {"h": "v"}, "expires_at": "e", "signed_url": "u", "gs_uri": "g",
                     "method": "GET", "object_path": "o", "bucket": "b"})");
         },
         {"bucket", "object_path", "method", "gs_uri", "signed_url", "expires_at", "headers_to_send", "signer"}},
        {"voice options",
         [] {
             // Both lists are empty and their keys are still expected, so the encoder has to write
             // an empty list instead of leaving it out.
             return rewritten<VoiceOptionsResponse>(
                 R"({"preset_error": "p", "default_voice_id": "d", "clones": [], "presets": []})");
         },
         {"presets", "clones", "default_voice_id", "preset_error"}},
        {"cloud project",
         [] {
             // The values 1 to 13 number the fields in their expected order, which makes the
             // reversed input easy to check against the list below.
             return rewritten<CloudProjectRecord>(
                 R"({"updated_at": "13", "default_policy_level": "12", "last_head_commit": "11", "lakefs_repo": "10",
                     "status": "9", "owner_display_name": "8", "owner_username": "7", "project_display_name": "6",
                     "project_slug": "5", "visibility": "4", "name": "3", "user_id": "2", "project_id": "1"})");
         },
         {"project_id", "user_id", "name", "visibility", "project_slug", "project_display_name", "owner_username",
          "owner_display_name", "status", "lakefs_repo", "last_head_commit", "default_policy_level", "updated_at"}},
        {"project difference entry",
         [] {
             // Indexing picks the nested entry, so the key order of the outer response is not
             // checked by this row. The lambda returns the entry by value, copied before the
             // temporary document is destroyed.
             return rewritten<CloudProjectDiffResponse>(
                 R"({"right_ref": "r", "left_ref": "l", "diffs": [{"path_type": "f", "size_bytes": 1, "type": "t", "path": "p"}]})")
                 ["diffs"][0];
         },
         {"path", "type", "size_bytes", "path_type"}},
        {"project backup",
         [] {
             return rewritten<ProjectBackupRecord>(
                 R"({"created_at": "c", "app_version": "v", "archive_sha256": "s", "archive_bytes": 1, "gcs_object_uri": "g",
                     "device_id": "d", "project_id": "p", "user_id": "u", "backup_id": "b"})");
         },
         {"backup_id", "user_id", "project_id", "device_id", "gcs_object_uri", "archive_bytes", "archive_sha256", "app_version",
          "created_at"}},
        {"preprocessing keyframe",
         [] {
             // The keyframe sits two levels down, inside the first asset of the response, so the
             // encoder must keep field order through both nested lists.
             return rewritten<AssetPreprocessResponse>(
                 R"({"assets": [{"source": "s", "mimetype": "m", "type": "t", "name": "n",
                     "keyframes": [{"description": "d", "timestamp_seconds": 1}]}]})")["assets"][0]["keyframes"][0];
         },
         {"timestamp_seconds", "description"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(keysOf(test.written()), test.keys);
    }
}

TEST(BackendRecords, APreprocessingResultWritesItsKeysInItsFieldsOrder)
{
    // The sample gives a value for each of the 23 expected keys, so the result does not depend on
    // how an absent field is written. The entry is copied into `result`; a reference obtained
    // through this indexing would dangle once the temporary document is gone.
    const ordered_json result = rewritten<AssetPreprocessResponse>(
        R"({"assets": [{"assetKey": "k", "human_readable_file_name": "h", "skip_gemini_upload": true, "cached_at": "c",
            "usage_metadata": {"u": "1"}, "keyframes": [], "summary_error": "e", "summary_source": "s", "summary_success": true,
            "summary": "y", "duration": 1.5, "height": 2, "width": 1, "cached_keyframes_gcs_uri": "k", "gcs_uri": "g",
            "gemini_file_api_uri": "a", "size_bytes": 9, "ext": "mp4", "source": "s", "mimetype": "m", "type": "t",
            "frontend_file_path": "f", "name": "n"}]})")["assets"][0];
    EXPECT_EQ(keysOf(result),
              (Keys{"name", "frontend_file_path", "type", "mimetype", "source", "ext", "size_bytes", "gemini_file_api_uri",
                    "gcs_uri", "cached_keyframes_gcs_uri", "width", "height", "duration", "summary", "summary_success",
                    "summary_source", "summary_error", "keyframes", "usage_metadata", "cached_at", "skip_gemini_upload",
                    "human_readable_file_name", "assetKey"}));
}

} // namespace
} // namespace quorvel
