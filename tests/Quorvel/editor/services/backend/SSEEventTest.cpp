#include "Quorvel/editor/services/backend/SSEEvent.h"

#include "Quorvel/editor/services/backend/ClientJobs.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using nlohmann::json;
using Kind = coding::DecodingError::Kind;

std::optional<coding::DecodingError> decodeError(const QByteArray &text)
{
    try {
        SSEEvent::decode(text);
    } catch (const coding::DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

json encoded(const SSEEvent &event)
{
    return json::parse(event.encode().toStdString());
}

TEST(SSEEventTest, ProgressEventsAndTheirScalars)
{
    const SSEEvent event = SSEEvent::decode(R"({"type": "status", "message": "m", "stage": "opencode", "ts": 17, "extra": 1})");
    EXPECT_EQ(event.type, QStringLiteral("status"));
    EXPECT_EQ(event.ts, 17);
    EXPECT_FALSE(event.metadata);
    EXPECT_FALSE(event.arguments);
    EXPECT_FALSE(event.clientTerminalCommand);
    EXPECT_FALSE(SSEEvent::decode(R"({"type": "s", "ts": null})").ts);

    struct Case {
        const char *name;
        QByteArray json;
        Kind kind;
    };
    const Case failures[] = {
        {"no type", R"({"message": "m"})", Kind::keyNotFound},
        {"fractional ts", R"({"type": "s", "ts": 1.5})", Kind::dataCorrupted},
        {"metadata null", R"({"type": "s", "metadata": null})", Kind::valueNotFound},
        {"metadata string", R"({"type": "s", "metadata": "x"})", Kind::typeMismatch},
        {"payload without text", R"({"type": "final", "payload": {}})", Kind::keyNotFound},
        {"payload with null text", R"({"type": "final", "payload": {"text": null}})", Kind::valueNotFound},
        {"payload success as text", R"({"type": "final", "payload": {"text": "x", "success": "true"}})", Kind::typeMismatch},
        {"job keys nested", R"({"type": "client_terminal_command", "client_terminal_command":
                                {"job_id": "j", "reply_token": "r", "command": "ls", "args": []}})", Kind::keyNotFound},
        {"not json", "{", Kind::dataCorrupted},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        const auto error = decodeError(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
    }
}

TEST(SSEEventTest, MetadataAndArgumentsKeepOnlySimpleEntries)
{
    const SSEEvent event = SSEEvent::decode(R"({"type": "s",
        "metadata": {"s": "v", "b": true, "i": 3, "d": 2.5, "n": null, "o": {"k": 1}, "l": [1]},
        "arguments": {"names": ["a", "b"], "numbers": [1, 2]}})");
    ASSERT_TRUE(event.metadata);
    EXPECT_EQ(*event.metadata, (DynamicJSONObject{{"s", "v"}, {"b", true}, {"i", qint64(3)}, {"d", 2.5}}));
    ASSERT_TRUE(event.arguments);
    EXPECT_EQ(*event.arguments, (DynamicJSONObject{{"names", DynamicJSONValue::List{"a", "b"}}}));
    EXPECT_FALSE(SSEEvent::decode(R"({"type": "s", "metadata": {"n": null}})").metadata);

    SSEEvent empty;
    empty.type = QStringLiteral("s");
    empty.metadata = DynamicJSONObject{};
    EXPECT_EQ(encoded(empty)["metadata"], json::object());
    EXPECT_FALSE(SSEEvent::decode(empty.encode()).metadata);
}

TEST(SSEEventTest, FinalPayloadsReadAndWriteTheirKeys)
{
    const SSEEvent event = SSEEvent::decode(R"({"type": "final", "payload": {"text": "done", "success": true, "extra": 1}})");
    ASSERT_TRUE(event.payload);
    EXPECT_EQ(event.payload->text, QStringLiteral("done"));
    EXPECT_EQ(encoded(event)["payload"], json({{"text", "done"}, {"success", true}}));
    const SSEEvent withVideo = SSEEvent::decode(R"({"type": "final", "payload": {"text": "", "video": {},
        "provenance": {"tool_id": "t", "mode_id": "m", "timestamp": 1700000000, "seed": 4}}})");
    ASSERT_TRUE(withVideo.payload->video);
    ASSERT_TRUE(withVideo.payload->provenance);
    EXPECT_EQ(withVideo.payload->provenance->timestamp.toSecsSinceEpoch(), 1700000000);
    const json payload = encoded(withVideo)["payload"];
    EXPECT_EQ(payload["video"], json::object());
    EXPECT_EQ(payload["text"], "");
    EXPECT_EQ(payload["provenance"]["timestamp"], "2023-11-14T22:13:20Z");
    EXPECT_FALSE(SSEEvent::decode(R"({"type": "final", "payload": {"text": "x", "video": null}})").payload->video);
}

TEST(SSEEventTest, AFullPayloadKeepsEveryFieldAsReceived)
{
    const SSEEvent event = SSEEvent::decode(R"({"type": "final", "payload": {"text": "t", "yaml": "steps: []",
        "success": false, "error": "e", "file_path": "/f.mp4", "workspace_path": "assets/video/f.mp4",
        "asset_type": "video", "human_readable_filename": "F", "provenance": {"tool_id": "t", "mode_id": "m",
        "timestamp": "2024-05-01T10:00:00Z"}, "video": {"base64": "AA==", "filename": "f.mp4", "mime": "video/mp4",
        "gcs_uri": "gs://b/f.mp4", "signed_url": "https://s/f", "expires_at": "tomorrow, maybe"}}})");
    ASSERT_TRUE(event.payload && event.payload->video && event.payload->provenance);
    EXPECT_EQ(event.payload->success, false);
    EXPECT_EQ(event.payload->video->expiresAt, QStringLiteral("tomorrow, maybe"));
    const json payload = encoded(event)["payload"];
    EXPECT_EQ(payload.size(), 10u);
    EXPECT_EQ(payload["video"].size(), 6u);
    EXPECT_EQ(payload["video"]["expires_at"], "tomorrow, maybe");
    EXPECT_EQ(payload["workspace_path"], "assets/video/f.mp4");
    EXPECT_EQ(payload["provenance"]["mode_id"], "m");
    EXPECT_FALSE(SSEEvent::decode(R"({"type": "final", "payload": {"text": "x", "success": null}})").payload->success);

    struct Case {
        const char *name;
        QByteArray json;
        Kind kind;
    };
    const Case failures[] = {
        {"text as a number", R"({"type": "final", "payload": {"text": 5}})", Kind::typeMismatch},
        {"file path as a number", R"({"type": "final", "payload": {"text": "x", "file_path": 1}})", Kind::typeMismatch},
        {"video field as a number", R"({"type": "final", "payload": {"text": "x", "video": {"mime": 3}}})",
         Kind::typeMismatch},
        {"video as text", R"({"type": "final", "payload": {"text": "x", "video": "v"}})", Kind::typeMismatch},
        {"provenance without its tool", R"({"type": "final", "payload": {"text": "x", "provenance": {"mode_id": "m"}}})",
         Kind::keyNotFound},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        const auto error = decodeError(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
    }
}

// The keys of an object in the order its bytes give them.
std::vector<std::string> keysInOrder(const nlohmann::ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(SSEEventTest, PayloadsAndEventsWriteTheirKeysInTheBackendsOrder)
{
    using Keys = std::vector<std::string>;
    const SSEEvent full = SSEEvent::decode(R"({"type": "final", "payload": {"provenance": {"tool_id": "t",
        "mode_id": "m", "timestamp": "2024-05-01T10:00:00Z", "seed": 7}, "human_readable_filename": "F",
        "asset_type": "video", "workspace_path": "w", "file_path": "/f", "error": "e", "success": false,
        "yaml": "y", "text": "t", "video": {"expires_at": "x", "signed_url": "s", "gcs_uri": "g", "mime": "m",
        "filename": "f", "base64": "AA=="}}, "ts": 12, "message": "done", "metadata": {"source": "opencode"},
        "stage": "opencode", "request_id": "r", "tool_name": "n", "arguments": {"a": "b"}})");
    const auto event = nlohmann::ordered_json::parse(full.encode().toStdString());
    EXPECT_EQ(keysInOrder(event), (Keys{"type", "message", "payload", "ts", "request_id", "stage", "tool_name",
                                        "metadata", "arguments"}));
    const Keys payloadKeys{"text", "yaml", "success", "error", "file_path", "workspace_path", "asset_type",
                           "human_readable_filename", "video", "provenance"};
    EXPECT_EQ(keysInOrder(event["payload"]), payloadKeys);
    EXPECT_EQ(keysInOrder(event["payload"]["video"]),
              (Keys{"base64", "filename", "mime", "gcs_uri", "signed_url", "expires_at"}));
    EXPECT_EQ(keysInOrder(event["payload"]["provenance"]),
              (Keys{"tool_id", "mode_id", "timestamp", "seed", "input_asset_paths", "parameters"}));
    EXPECT_EQ(event["payload"]["provenance"]["seed"], 7);
    EXPECT_EQ(event["payload"]["success"], false);
    EXPECT_EQ(json::parse(full.encode().toStdString()), encoded(SSEEvent::decode(full.encode())));

    const auto alone = nlohmann::ordered_json::parse(coding::encodeJson(*full.payload, coding::JsonStyle::wire).toStdString());
    EXPECT_EQ(keysInOrder(alone), payloadKeys);
    FinalPayload answer;
    answer.text = QStringLiteral("done");
    answer.success = true;
    EXPECT_EQ(coding::encodeJson(answer, coding::JsonStyle::wire), QByteArray(R"({"text":"done","success":true})"));
}

TEST(SSEEventTest, JobsReadFromTheTopLevelByTheirRules)
{
    struct Case {
        const char *name;
        QByteArray json;
        std::function<void(const SSEEvent &)> check;
    };
    const Case cases[] = {
        {"terminal command", R"({"type": "client_terminal_command", "job_id": "j", "reply_token": "r", "command": "ls",
                                 "args": [], "timeout": 5, "request_payload": {"a": null, "b": {"c": 1}}})",
         [](const SSEEvent &e) {
             ASSERT_TRUE(e.clientTerminalCommand);
             EXPECT_EQ(e.clientTerminalCommand->timeout, 5.0);
             EXPECT_FALSE(e.clientTerminalCommand->requestPayload);
             EXPECT_FALSE(e.clientLookAt);
         }},
        {"flat payload with lists", R"({"type": "client_add_caption", "job_id": "j", "reply_token": "r",
            "segment_id": "6f1c2a7e-0000-4000-8000-00000000abcd", "request_payload": {"k": "v", "l": ["a", "b"]}})",
         [](const SSEEvent &e) {
             ASSERT_TRUE(e.clientAddCaption);
             EXPECT_EQ(e.clientAddCaption->requestPayload->size(), 2u);
         }},
        {"look-at keeps only flat scalars", R"({"type": "client_look_at", "job_id": "j", "reply_token": "r",
            "paths": ["/a", "/b"], "path": "/c", "request_payload": {"k": "v", "l": ["a", "b"]}})",
         [](const SSEEvent &e) {
             EXPECT_EQ(e.clientLookAt->paths, (QStringList{"/a", "/b"}));
             EXPECT_EQ(*e.clientLookAt->requestPayload, (DynamicJSONObject{{"k", "v"}}));
         }},
        {"look-at falls back to path", R"({"type": "client_look_at", "job_id": "j", "reply_token": "r", "paths": "/x", "path": "/p"})",
         [](const SSEEvent &e) { EXPECT_EQ(e.clientLookAt->paths, QStringList{"/p"}); }},
        {"look-at frontend path", R"({"type": "client_look_at", "job_id": "j", "reply_token": "r", "frontend_file_path": "/f"})",
         [](const SSEEvent &e) { EXPECT_EQ(e.clientLookAt->paths, QStringList{"/f"}); }},
        {"look-at empty paths", R"({"type": "client_look_at", "job_id": "j", "reply_token": "r", "paths": [], "path": "/p"})",
         [](const SSEEvent &e) { EXPECT_TRUE(e.clientLookAt->paths.isEmpty()); }},
        {"add asset lenient", R"({"type": "client_add_asset", "job_id": "j", "reply_token": "r", "paths": ["a", 1],
            "request_payload": [1, 2]})",
         [](const SSEEvent &e) {
             EXPECT_TRUE(e.clientAddAsset->paths.isEmpty());
             EXPECT_FALSE(e.clientAddAsset->requestPayload);
         }},
        {"add asset null payload", R"({"type": "client_add_asset", "job_id": "j", "reply_token": "r", "request_payload": null})",
         [](const SSEEvent &e) { EXPECT_FALSE(e.clientAddAsset->requestPayload); }},
        {"voice clean", R"({"type": "client_voice_clean", "job_id": "j", "reply_token": "r",
            "asset_key": "6F1C2A7E-0000-4000-8000-00000000ABCD", "clip_url": ""})",
         [](const SSEEvent &e) { EXPECT_FALSE(e.clientVoiceClean->clipURL); }},
        {"update file name needs no job id", R"({"type": "client_update_asset_filename", "asset_key": "",
            "human_readable_file_name": "n", "job_id": "ignored"})",
         [](const SSEEvent &e) { EXPECT_EQ(e.clientUpdateAssetFilename->assetKey, QString()); }},
        {"magick", R"({"type": "client_magick_image_edit", "job_id": "j", "reply_token": "r",
            "commands": [{"command_arguments": ["a", "b"]}]})",
         [](const SSEEvent &e) { EXPECT_EQ(e.clientMagickImageEdit->commands.at(0).commandArguments.size(), 2); }},
        {"file write keeps its text", R"({"type": "client_file_write", "job_id": "j", "reply_token": "r",
            "file_path": "p", "content_b64": "not base64!"})",
         [](const SSEEvent &e) { EXPECT_EQ(e.clientFileWrite->contentB64, QStringLiteral("not base64!")); }},
        {"type in other case is unknown", R"({"type": "CLIENT_FILE_READ", "job_id": "j"})",
         [](const SSEEvent &e) { EXPECT_FALSE(e.clientFileRead); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(SSEEvent::decode(c.json));
    }
}

TEST(SSEEventTest, JobsThatDoNotReadFailTheirEvent)
{
    struct Case {
        const char *name;
        QByteArray json;
        Kind kind;
        QString detail;
    };
    const Case cases[] = {
        {"terminal without args", R"({"type": "client_terminal_command", "job_id": "j", "reply_token": "r", "command": "ls"})",
         Kind::keyNotFound, "args"},
        {"terminal timeout text", R"({"type": "client_terminal_command", "job_id": "j", "reply_token": "r", "command": "c",
            "args": [], "timeout": "5"})", Kind::typeMismatch, ""},
        {"null payload on file read", R"({"type": "client_file_read", "job_id": "j", "reply_token": "r", "file_path": "p",
            "request_payload": null})", Kind::valueNotFound, ""},
        {"segment id", R"({"type": "client_add_caption", "job_id": "j", "reply_token": "r", "segment_id": "nope"})",
         Kind::dataCorrupted, "segment_id must be a UUID string"},
        {"asset key", R"({"type": "client_voice_clean", "job_id": "j", "reply_token": "r", "asset_key": ""})",
         Kind::dataCorrupted, "asset_key must be a UUID string"},
        {"magick command without arguments", R"({"type": "client_magick_image_edit", "job_id": "j", "reply_token": "r",
            "commands": [{}]})", Kind::keyNotFound, "command_arguments"},
        {"look-at without paths", R"({"type": "client_look_at", "job_id": "j", "reply_token": "r"})", Kind::keyNotFound,
         "Missing look_at path (expected 'paths', 'path', or 'frontend_file_path')."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = decodeError(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        if (c.kind == Kind::keyNotFound && !c.detail.startsWith(QStringLiteral("Missing"))) {
            EXPECT_EQ(error->key()->stringValue, c.detail);
        } else if (!c.detail.isEmpty()) {
            EXPECT_EQ(error->debugDescription(), c.detail);
        }
    }
}

TEST(SSEEventTest, MediaEditJobsLogEachStepWithoutCredentials)
{
    testing::resetBackendLog();
    const SSEEvent event = SSEEvent::decode(R"({"type": "client_ffmpeg_media_edit", "job_id": "j1", "reply_token": "reply-secret-1",
        "commands": [{"command_arguments": ["-i", "https://bucket/x.mp4?X-Goog-Signature=sig-secret", "-c", "copy", "o.mp4"]},
                     {"command_arguments": []}],
        "environment": {"API_KEY": "env-secret-value"}})");
    ASSERT_TRUE(event.clientFFmpegMediaEdit);
    EXPECT_FALSE(event.clientFFmpegMediaEdit->useFFprobe);
    const QStringList lines = testing::backendLogMessages(QStringLiteral("SSEModels"));
    const QString prefix = QStringLiteral("[SSEModels.ClientFFmpegMediaEditEvent.init]");
    EXPECT_TRUE(lines.contains(prefix + QStringLiteral("   ✅ commands: 2 item(s)")));
    EXPECT_TRUE(lines.contains(prefix + QStringLiteral("     Command 1: 5 args")));
    EXPECT_TRUE(lines.contains(prefix + QStringLiteral("       Preview: -i https://bucket/x.mp4 -c ...")));
    EXPECT_TRUE(lines.contains(prefix + QStringLiteral("     Command 2: 0 args")));
    EXPECT_EQ(lines.filter(QStringLiteral("Preview:")).size(), 1);
    EXPECT_TRUE(lines.contains(prefix + QStringLiteral("   ✅ use_ffprobe: false")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[SSEModels.SSEEvent.init]   Environment: [\"API_KEY\"]")));
    const QString log = quorvel::testing::loggedText();
    for (const char *secret : {"reply-secret-1", "sig-secret", "env-secret-value"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;

    testing::resetBackendLog();
    const SSEEvent dropped = SSEEvent::decode(R"({"type": "client_ffmpeg_media_edit", "job_id": "j", "reply_token": "r",
        "commands": [{"nope": 1}]})");
    EXPECT_FALSE(dropped.clientFFmpegMediaEdit);
    const QStringList failure = testing::backendLogMessages(QStringLiteral("SSEModels"));
    EXPECT_TRUE(failure.contains(prefix + QStringLiteral("     Key 'command_arguments' not found at path: commands -> Index 0")));
    EXPECT_TRUE(failure.contains(QStringLiteral("[SSEModels.SSEEvent.init]   Key not found: command_arguments")));
    EXPECT_TRUE(failure.contains(QStringLiteral("[SSEModels.SSEEvent.init]   Coding path: commands -> Index 0")));

    testing::resetBackendLog();
    EXPECT_FALSE(SSEEvent::decode(R"({"type": "client_ffmpeg_media_edit", "job_id": "j", "reply_token": "r",
        "commands": [], "timeout": "5"})").clientFFmpegMediaEdit);
    const QStringList timeoutFailure = testing::backendLogMessages(QStringLiteral("SSEModels"));
    EXPECT_TRUE(timeoutFailure.filter(QStringLiteral("✅ timeout")).isEmpty());
    EXPECT_TRUE(timeoutFailure.filter(QStringLiteral("timeout: nil")).isEmpty());
    EXPECT_TRUE(timeoutFailure.contains(QStringLiteral("[SSEModels.SSEEvent.init]   Type mismatch: expected Double")));
}

TEST(SSEEventTest, EveryJobRoundTripsThroughItsEncoding)
{
    const QByteArray jobs[] = {
        R"({"type": "client_terminal_command", "job_id": "j", "reply_token": "r", "command": "ls", "args": ["-l"],
            "working_directory": "/w", "input": "i", "timeout": 2.5, "request_payload": {"k": "v"}})",
        R"({"type": "client_look_at", "job_id": "j", "reply_token": "r", "path": "/a", "text_byte_limit": 10})",
        R"({"type": "client_add_asset", "job_id": "j", "reply_token": "r", "paths": ["a"], "request_payload": {"o": {"n": 1}}})",
        R"({"type": "client_copy_asset_to_workspace", "job_id": "j", "reply_token": "r", "paths": []})",
        R"({"type": "client_download_file_from_gcs_to_workspace", "job_id": "j", "reply_token": "r", "signed_url": "u",
            "file_name": "f", "mime_type": "m"})",
        R"({"type": "client_add_caption", "job_id": "j", "reply_token": "r", "segment_id": "6f1c2a7e-0000-4000-8000-00000000abcd"})",
        R"({"type": "client_voice_clean", "job_id": "j", "reply_token": "r", "asset_key": "6F1C2A7E-0000-4000-8000-00000000ABCD",
            "clip_url": "https://x/y?z=1"})",
        R"({"type": "client_magick_image_edit", "job_id": "j", "reply_token": "r", "commands": [], "environment": {"A": "1"}})",
        R"({"type": "client_ffmpeg_media_edit", "job_id": "j", "reply_token": "r", "commands": [{"command_arguments": ["x"]}],
            "use_ffprobe": true})",
        R"({"type": "client_update_asset_filename", "asset_key": "k", "human_readable_file_name": "n"})",
        R"({"type": "client_validate_assets", "job_id": "j", "reply_token": "r", "paths": ["p"]})",
        R"({"type": "client_serialize_assets", "job_id": "j", "reply_token": "r"})",
        R"({"type": "client_validate_and_render", "job_id": "j", "reply_token": "r", "yaml_text": "a: 1"})",
        R"({"type": "client_file_read", "job_id": "j", "reply_token": "r", "file_path": "p"})",
        R"({"type": "client_file_write", "job_id": "j", "reply_token": "r", "file_path": "p", "content_b64": "QQ=="})",
    };
    for (const QByteArray &text : jobs) {
        SCOPED_TRACE(text.toStdString());
        const SSEEvent first = SSEEvent::decode(text);
        const json once = encoded(first);
        EXPECT_EQ(encoded(SSEEvent::decode(first.encode())), once);
    }
    const json lookAt = encoded(SSEEvent::decode(jobs[1]));
    EXPECT_EQ(lookAt["paths"], json({"/a"}));
    EXPECT_EQ(lookAt["path"], "/a");
    EXPECT_FALSE(encoded(SSEEvent::decode(jobs[11])).contains("require_gcs_uri"));
    EXPECT_EQ(encoded(SSEEvent::decode(jobs[5]))["segment_id"], "6F1C2A7E-0000-4000-8000-00000000ABCD");
    EXPECT_FALSE(encoded(SSEEvent::decode(jobs[9])).contains("job_id"));
    EXPECT_EQ(encoded(SSEEvent::decode(jobs[3]))["paths"], json::array());
    const QByteArray noFfprobe = R"({"type": "client_ffmpeg_media_edit", "job_id": "j", "reply_token": "r", "commands": [],
                                     "use_ffprobe": null})";
    EXPECT_EQ(encoded(SSEEvent::decode(noFfprobe))["use_ffprobe"], false);
}

// Each job comes back with its keys in its record's own order, whatever order they arrived in.
TEST(SSEEventTest, JobsWriteTheirKeysInTheirRecordsOrder)
{
    using Keys = std::vector<std::string>;
    struct Case {
        QByteArray json;
        Keys keys; // after the envelope's "type"
    };
    const Case cases[] = {
        {R"({"request_payload": {"k": "v"}, "timeout": 2, "input": "i", "working_directory": "/w", "args": [], "command": "ls",
             "reply_token": "r", "job_id": "j", "type": "client_terminal_command"})",
         {"job_id", "reply_token", "command", "args", "working_directory", "input", "timeout", "request_payload"}},
        {R"({"request_payload": {"k": "v"}, "binary_byte_limit": 2, "text_byte_limit": 1, "path": "/a", "reply_token": "r",
             "job_id": "j", "type": "client_look_at"})",
         {"job_id", "reply_token", "paths", "path", "text_byte_limit", "binary_byte_limit", "request_payload"}},
        {R"({"request_payload": {"k": "v"}, "paths": ["a"], "reply_token": "r", "job_id": "j", "type": "client_add_asset"})",
         {"job_id", "reply_token", "paths", "request_payload"}},
        {R"({"request_payload": {"k": "v"}, "mime_type": "m", "human_readable_file_name": "h", "file_name": "f",
             "signed_url": "u", "reply_token": "r", "job_id": "j", "type": "client_download_file_from_gcs_to_workspace"})",
         {"job_id", "reply_token", "signed_url", "file_name", "human_readable_file_name", "mime_type", "request_payload"}},
        {R"({"request_payload": {"k": "v"}, "clip_url": "https://x/y", "asset_key": "6F1C2A7E-0000-4000-8000-00000000ABCD",
             "reply_token": "r", "job_id": "j", "type": "client_voice_clean"})",
         {"job_id", "reply_token", "asset_key", "clip_url", "request_payload"}},
        {R"({"use_ffprobe": true, "timeout": 1, "environment": {"A": "1"}, "commands": [], "reply_token": "r", "job_id": "j",
             "type": "client_ffmpeg_media_edit"})",
         {"job_id", "reply_token", "commands", "environment", "timeout", "use_ffprobe"}},
        {R"({"human_readable_file_name": "n", "asset_key": "k", "type": "client_update_asset_filename"})",
         {"asset_key", "human_readable_file_name"}},
        {R"({"request_payload": {"k": "v"}, "content_b64": "QQ==", "file_path": "p", "reply_token": "r", "job_id": "j",
             "type": "client_file_write"})",
         {"job_id", "reply_token", "file_path", "content_b64", "request_payload"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.json.toStdString());
        Keys expected{"type"};
        expected.insert(expected.end(), test.keys.begin(), test.keys.end());
        EXPECT_EQ(keysInOrder(nlohmann::ordered_json::parse(SSEEvent::decode(test.json).encode().toStdString())), expected);
    }
    const SSEEvent terminal = SSEEvent::decode(
        R"({"args": [], "command": "ls", "reply_token": "r", "job_id": "j", "type": "client_terminal_command"})");
    EXPECT_EQ(coding::encodeJson(*terminal.clientTerminalCommand, coding::JsonStyle::wire),
              QByteArray(R"({"job_id":"j","reply_token":"r","command":"ls","args":[]})"));
}

TEST(SSEEventTest, EventObjectsAreCappedBeforeParsing)
{
    QByteArray deep = "{\"type\": \"s\", \"metadata\": ";
    for (int i = 0; i < 200; ++i)
        deep += "{\"a\": ";
    deep += "1";
    for (int i = 0; i < 200; ++i)
        deep += "}";
    deep += "}";
    const auto error = decodeError(deep);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->debugDescription().contains(QStringLiteral("nested deeper")));
    QByteArray huge = "{\"type\": \"s\", \"message\": \"" + QByteArray(SSEEvent::maxEventBytes, 'x') + "\"}";
    EXPECT_TRUE(decodeError(huge));
}

} // namespace
} // namespace quorvel
