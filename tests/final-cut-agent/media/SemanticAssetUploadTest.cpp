/*
 * Checks how a media file is named, signed for and uploaded under a path derived from its MD5. The
 * table test calls the pure naming helpers directly, while the fixture tests run the whole
 * exchange against a fake backend: a POST-style signing request first, then a PUT to the URL that
 * the reply grants. Responders installed on the fake replace single replies, and the requests it
 * records show what was really sent. The last test covers the choice between a supplied MD5 and a
 * freshly computed one.
 */
#include "shared/local-api/SemanticAssetUpload.h"

#include "shared/local-api/BackendHTTPRequest.h"
#include "shared/local-api/FCPMediaError.h"
#include "platform/foundation/DecodingError.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using testing::FakeMediaBackend;
using namespace SemanticPreflight;

// The first two hex digits become the folder in every expected path, so this value gives "3f/"
// followed by the whole digest.
const QString contentMD5 = QStringLiteral("3fa1b2c3d4e5f60718293a4b5c6d7e8f");

TEST(SemanticAssetUploadTest, MimeTypesAndObjectPaths)
{
    struct Case {
        const char *name;
        QString file;
        QString kind;
        QString mime;
        QString objectPath;
    };
    // The file's own extension wins and is lower-cased, so Clip.MOV ends in .mov. Only a name
    // without one falls back to the MIME type, as "/m/voice" does with audio/mpeg and .mp3. The
    // two results can therefore disagree: photo.heic is image/png yet keeps .heic.
    const Case cases[] = {
        {"upper-case extension", "/m/Clip.MOV", "video", "video/quicktime", "3f/" + contentMD5 + ".mov"},
        {"no extension, audio", "/m/voice", "audio", "audio/mpeg", "3f/" + contentMD5 + ".mp3"},
        {"heic image keeps its extension", "/m/photo.heic", "image", "image/png", "3f/" + contentMD5 + ".heic"},
        {"sticker", "/m/sticker", "sticker", "image/png", "3f/" + contentMD5 + ".png"},
        {"unknown kind", "/m/data.xyz", "document", "application/octet-stream", "3f/" + contentMD5 + ".xyz"},
        {"kind compared exactly", "/m/clip", "Video", "application/octet-stream", "3f/" + contentMD5 + ".bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(semanticMimeType(c.file, c.kind), c.mime);
        EXPECT_EQ(contentAddressedObjectPath(c.file, contentMD5, c.mime),
                  "uploads/quorvel/content-addressed/fcp-semantic-v1/" + c.objectPath);
    }
    // A MIME type that has no mapped extension ends in .bin, even when it is a valid audio type.
    EXPECT_EQ(contentAddressedObjectPath("/m/voice", contentMD5, "audio/mp4"), "uploads/quorvel/content-addressed/fcp-semantic-v1/3f/" + contentMD5 + ".bin");
    for (const char *mime : {"audio/mp4", "audio/aiff", "image/gif", "application/octet-stream"})
        EXPECT_EQ(fileExtensionForMimeType(mime), "bin") << mime;
}

class SemanticAssetUploadExchangeTest : public ::testing::Test {
protected:
    // The default token carries a leading space and a trailing newline, so each upload that uses
    // it also exercises trimming.
    QString upload(const std::optional<QString> &token = QStringLiteral(" user-token\n"))
    {
        return testing::runTask(uploadSemanticSource(file, contentMD5, QStringLiteral("image/png"), QUrl(backend.baseURL()), token));
    }

    testing::ScratchDir dir;
    // Initialised from dir, so dir has to stay declared above it.
    QString file = dir.filePath("Photo.PNG");
    FakeMediaBackend backend;

    void SetUp() override { testing::writeBytes(file, "png bytes"); }
};

TEST_F(SemanticAssetUploadExchangeTest, SignsWithTheTokenAndPutsWithoutIt)
{
    const QString objectPath = "uploads/quorvel/content-addressed/fcp-semantic-v1/3f/" + contentMD5 + ".png";
    EXPECT_EQ(upload(), QStringLiteral("gs://") + FakeMediaBackend::bucket + "/" + objectPath);

    const auto signing = backend.requests("/gcs/signed-url");
    // Fatal on purpose: indexing signing[0] below needs exactly one entry.
    ASSERT_EQ(signing.size(), 1);
    EXPECT_EQ(signing[0].header("authorization"), "Bearer user-token");
    EXPECT_EQ(signing[0].header("content-type"), "application/json");
    // Comparing parsed JSON ignores key order but still rejects additional keys. The requested
    // lifetime is 604800 seconds, which is 7 days of 86400.
    EXPECT_EQ(nlohmann::json::parse(signing[0].body.toStdString()),
              nlohmann::json({{"method", "PUT"}, {"duration_seconds", 604800}, {"content_type", "image/png"},
                              {"object_path", objectPath.toStdString()}}));
    const auto puts = backend.requests("/storage/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].header("content-type"), "image/png");
    // The header is optional, so this demands that it be absent; an empty value would fail too.
    EXPECT_FALSE(puts[0].header("authorization")) << "the token must never reach the signed URL";
    EXPECT_EQ(backend.storedObject(objectPath), QByteArray("png bytes"));
}

TEST_F(SemanticAssetUploadExchangeTest, FailuresCarryTheReplyText)
{
    struct Case {
        const char *name;
        // A default-constructed reply has status 200, which the responder reads as "let signing
        // succeed".
        FakeMediaBackend::Reply signing;
        std::optional<FakeMediaBackend::Reply> storage;
        int code;
        QString description;
    };
    // An empty body is valid text and gives an empty description. The fallback wording appears
    // only when the bytes are not UTF-8, and it differs between the signing and storage stages.
    const Case cases[] = {
        {"signing refused", FakeMediaBackend::json(403, "Forbidden bucket"), std::nullopt, 403, "Forbidden bucket"},
        {"signing refused without body", FakeMediaBackend::json(403, ""), std::nullopt, 403, ""},
        {"signing refused, not UTF-8", FakeMediaBackend::json(500, "\xff\xfe"), std::nullopt, 500, "Unknown signed URL error"},
        {"storage refused", {}, FakeMediaBackend::json(400, "Bad signature"), 400, "Bad signature"},
        {"storage refused, not UTF-8", {}, FakeMediaBackend::json(503, "\xff"), 503, "Unknown GCS upload error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.setResponder([&c](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path == u"/gcs/signed-url" && c.signing.status != 200)
                return c.signing;
            if (request.path.startsWith(u"/storage/") && c.storage)
                return c.storage;
            // No reply here means the fake answers in its usual way, which is how the storage rows
            // get past signing.
            return std::nullopt;
        });
        try {
            upload();
            // Non-fatal, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const FCPMediaError &error) {
            EXPECT_EQ(error.domain(), "QuorvelFCPSemanticAssetPreflight");
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

TEST_F(SemanticAssetUploadExchangeTest, RepliesAreReadByTheirKeys)
{
    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        // The signed URL is built from the Host header of the incoming request, so the PUT comes
        // back to this same fake. The unknown "extra" key must be ignored.
        if (request.path == u"/gcs/signed-url")
            return FakeMediaBackend::json(200, R"({"bucket":"b","object_path":"granted/path.png","extra":1,"signed_url":")"
                                                   + request.header("host").value_or("").prepend("http://").toUtf8()
                                                   + R"(/storage/b/granted/path.png"})");
        return std::nullopt;
    });
    // The result uses the bucket and path from the reply, not the path computed for the request.
    EXPECT_EQ(upload(), "gs://b/granted/path.png");

    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        // A missing signed_url is a decoding failure, unlike the next case, where the key is
        // present but its text is no usable URL.
        if (request.path == u"/gcs/signed-url")
            return FakeMediaBackend::json(200, R"({"bucket":"b","object_path":"p"})");
        return std::nullopt;
    });
    EXPECT_THROW(upload(), coding::DecodingError);

    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == u"/gcs/signed-url")
            return FakeMediaBackend::json(200, R"({"bucket":"b","object_path":"p","signed_url":"not a url"})");
        return std::nullopt;
    });
    // The first upload in this test already stored an object, so the check is for no increase, not
    // for zero.
    const qsizetype before = backend.requests("/storage/").size();
    try {
        upload();
        ADD_FAILURE() << "no error";
    } catch (const FCPMediaError &error) {
        EXPECT_EQ(error.code(), BackendHTTP::badURLCode);
    }
    EXPECT_EQ(backend.requests("/storage/").size(), before);
}

TEST_F(SemanticAssetUploadExchangeTest, NoTokenSendsNothing)
{
    // A token of only whitespace is trimmed to nothing and must fail just like an absent one.
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(" \n")}) {
        try {
            upload(token);
            ADD_FAILURE() << "no error";
        } catch (const FCPMediaError &error) {
            EXPECT_EQ(error.code(), 4);
            EXPECT_EQ(error.description(), "Missing auth token for semantic asset upload.");
        }
    }
    // Asked without a path, so even a signing request would fail this.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(SemanticAssetUploadExchangeTest, TheAssetsOwnFileKeepsItsGivenMD5)
{
    // The "./" makes the path text differ while naming the same file, so a plain string comparison
    // would not pass. "given" is no real digest, which shows it is returned without hashing.
    EXPECT_EQ(testing::runTask(uploadSourceMD5(dir.filePath("./Photo.PNG"), file, "given")), "given");
    const QString proxy = dir.filePath("proxy.mp4");
    testing::writeBytes(proxy, "abc");
    // A different file must be hashed itself; this is the well-known MD5 of "abc".
    EXPECT_EQ(testing::runTask(uploadSourceMD5(proxy, file, "given")), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
} // namespace quorvel
