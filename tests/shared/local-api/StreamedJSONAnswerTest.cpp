/*
 * Checks StreamedJSONAnswer by writing captured output to a scratch file, streaming it into a JSON
 * answer and comparing what nlohmann::json reads back. The first test runs a table of captures
 * through two calls each, one with a name to replace and one with a leading text; the answer is
 * finished before its file is opened. The second sets a budget and looks for OutputLimitError.
 */
#include "shared/local-api/StreamedJSONAnswer.h"
#include "shared/process/OutputLimitError.h"

#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

void writeCapture(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, so the calling test would go on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A captured output becomes the same JSON string a whole-text serialiser makes of it, names
// given back even where one straddles two chunks; output that is not UTF-8 is said not to be
// text, with its size.
TEST(StreamedJSONAnswerTest, CapturesBecomeJSONStringsWithTheirNamesGivenBack)
{
    testing::ScratchDir folder;
    const QByteArray privateName = "/tmp/private/0/out.mp4";
    // The filler ends five bytes short of 64 KiB, so the 22-byte name has five bytes before that
    // boundary and 17 after it.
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
        {"bytes that are not UTF-8", "abc\xFF\xFE", StreamedJSONAnswer::notText(5).toStdString()},
        {"a sequence cut short at the end", "abc\xE2\x82", StreamedJSONAnswer::notText(5).toStdString()},
        {"a surrogate", "\xED\xA0\x80", StreamedJSONAnswer::notText(3).toStdString()},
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
        // With no names to replace, the private name must come through as captured, behind the
        // leading text.
        answer.capture(QStringLiteral("FFmpeg exited with code 1: "), folder.filePath("capture"), {});
        answer.raw("]");
        answer.finish();
        QFile written(answerPath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // With exceptions turned off, malformed JSON gives a discarded value, which the array
        // check then reports.
        const nlohmann::json parsed = nlohmann::json::parse(written.readAll().toStdString(), nullptr, false);
        ASSERT_TRUE(parsed.is_array());
        EXPECT_EQ(parsed[0], c.expected);
        // Output that is not UTF-8 is replaced by the size notice, and the leading text still
        // precedes it.
        const bool text = StreamedJSONAnswer::holdsUTF8(folder.filePath("capture"));
        EXPECT_EQ(parsed[1], "FFmpeg exited with code 1: " + (text ? c.capture.toStdString() : c.expected));
    }
}

// Control bytes take six bytes each once escaped: the budget holds for what the answer carries.
TEST(StreamedJSONAnswerTest, TheBudgetCountsCapturesAsEscaped)
{
    testing::ScratchDir folder;
    // At six bytes each, 600 control bytes become 3600 and fit in 4000, while 1000 become 6000.
    // Counted unescaped, both would fit.
    for (const auto &[bytes, fits] : {std::pair{600, true}, std::pair{1000, false}}) {
        SCOPED_TRACE(bytes);
        writeCapture(folder.filePath("capture"), QByteArray(bytes, '\x01'));
        const QString answerPath = folder.filePath(QStringLiteral("answer-%1.json").arg(bytes));
        StreamedJSONAnswer answer(answerPath);
        answer.setCaptureBudget(4000);
        if (fits)
            EXPECT_NO_THROW(answer.capture({}, folder.filePath("capture"), {}));
        else
            EXPECT_THROW(answer.capture({}, folder.filePath("capture"), {}), OutputLimitError);
    }
}

} // namespace
} // namespace quorvel
