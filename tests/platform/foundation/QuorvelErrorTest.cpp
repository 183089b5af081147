/*
 * Provokes one failure in each of three parts, file reading, XML parsing and JSON decoding, and
 * checks that its text is the same whether caught as its own type, as QuorvelError or as
 * std::runtime_error. A caller may therefore catch the base and lose no words.
 */
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/XmlDocument.h"

#include <QTemporaryDir>

#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The words a failure gives when caught as its own error, as the project's error base, and as a
// run-time error.
template <class Own>
std::array<std::string, 3> wordsCaughtThreeWays(const std::function<void()> &fail)
{
    // A slot stays empty when fail() does not throw. An exception of a type the handler does not
    // match leaves the helper and fails the test.
    std::array<std::string, 3> words;
    try {
        fail();
    } catch (const Own &error) {
        words[0] = error.what();
    }
    try {
        fail();
    } catch (const QuorvelError &error) {
        words[1] = error.what();
    }
    try {
        fail();
    } catch (const std::runtime_error &error) {
        words[2] = error.what();
    }
    return words;
}

} // namespace

TEST(QuorvelError, FailuresOfOurPartsAreCaughtOnTheBaseWithTheirOwnWords)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString missing = scratch.filePath(QStringLiteral("missing.txt"));
    const struct {
        const char *name;
        std::array<std::string, 3> words;
        std::string mentions;
    } cases[] = {
        {"a file that is not there",
         wordsCaughtThreeWays<FileSystemError>([&] { BoundedFile::read(missing, 1024); }), missing.toStdString()},
        {"a document cut short",
         wordsCaughtThreeWays<XmlError>([] { XmlDocument::parse(QByteArrayLiteral("<fcpxml><library>")); }), ""},
        {"a number where text belongs",
         wordsCaughtThreeWays<coding::DecodingError>([] { coding::decodeJson<QString>(QByteArrayLiteral("42")); }), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before the comparisons below: three empty slots would also equal one another.
        EXPECT_FALSE(c.words[0].empty());
        EXPECT_EQ(c.words[1], c.words[0]);
        EXPECT_EQ(c.words[2], c.words[0]);
        // For a case that names nothing to mention, find("") gives 0 and this holds for whatever
        // text there is.
        EXPECT_NE(c.words[0].find(c.mentions), std::string::npos);
    }
}
