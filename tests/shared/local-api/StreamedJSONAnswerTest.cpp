#include "shared/local-api/StreamedJSONAnswer.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

void writeCapture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A captured output becomes the same JSON string a whole-text serialiser makes of it, names
// given back even where one straddles two chunks; output that is not UTF-8 is shown empty.
TEST(StreamedJSONAnswerTest, CapturesBecomeJSONStringsWithTheirNamesGivenBack)
{
    testing::ScratchDir folder;
    const QByteArray privateName = "/tmp/private/0/out.mp4";
    QByteArray straddling(64 * 1024 - 5, 'a');
    straddling += privateName + " and \"quoted\" \\ \x01\t\n done \xC3\xA9";
    const struct {
        const char *name;
        QByteArray capture;
        std::string expected;
    } cases[] = {
        {"a name across the chunk boundary", straddling,
         (QByteArray(64 * 1024 - 5, 'a') + "renders/out.mp4 and \"quoted\" \\ \x01\t\n done \xC3\xA9").toStdString()},
        {"a character cut by the chunk's end", QByteArray(64 * 1024 - 1, 'b') + "\xC3\xA9",
         (QByteArray(64 * 1024 - 1, 'b') + "\xC3\xA9").toStdString()},
        {"an empty capture", {}, ""},
        {"bytes that are not UTF-8", "abc\xFF\xFE", ""},
        {"a sequence cut short at the end", "abc\xE2\x82", ""},
        {"a surrogate", "\xED\xA0\x80", ""},
        {"zeros", QByteArray(3, '\0'), std::string(3, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeCapture(folder.filePath("capture"), c.capture);
        const QString answerPath = folder.filePath("answer.json");
        QFile::remove(answerPath);
        StreamedJSONAnswer answer(answerPath);
        answer.raw("[");
        answer.capture({}, folder.filePath("capture"), {{privateName, "renders/out.mp4"}});
        answer.raw(",");
        answer.capture(QStringLiteral("FFmpeg exited with code 1: "), folder.filePath("capture"), {});
        answer.raw("]");
        answer.finish();
        QFile written(answerPath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const nlohmann::json parsed = nlohmann::json::parse(written.readAll().toStdString(), nullptr, false);
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed[0], c.expected);
        const std::string unchanged = c.expected.empty() ? std::string() : c.capture.toStdString();
        EXPECT_EQ(parsed[1], "FFmpeg exited with code 1: " + unchanged);
    }
}

} // namespace
} // namespace quorvel
