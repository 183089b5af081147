// The lines a child program kept in its private copy of its log text, and their messages.

#include "shared/process/LoggedMessages.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;

namespace {

// Builds a complete log line with a fixed time and level, so that only category and message differ
// between the entries.
QByteArray line(const char *category, const QByteArray &message)
{
    return "[2027-01-02T00:00:00.000Z] [INFO] [" + QByteArray(category) + "] " + message + "\n";
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, not the
// calling test.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(LoggedMessagesTest, TheCopysLinesAndTheMessagesUnderTheGivenCategories)
{
    quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("copy.log");
    const QByteArray banner = "\n" + QStringLiteral("\u2550\u2550\u2550\n").toUtf8() + "SESSION START  2027-01-02T00:00:00.000Z\n";
    // The last entry has no line break, like a copy whose writer stopped halfway; it is still
    // returned as a line.
    write(path, banner + line("Export2VideoService", "first") + line("Other", "not ours") + line("Export", "[Export] second")
                    + "[2027-01-02T00:00:00.000Z] [INFO] [Export] cut sho");
    const QStringList lines = LoggedMessages::lines(path);
    // Three banner lines (the first one empty), three whole entries and the cut one make seven.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.at(0), QString());
    EXPECT_EQ(lines.at(1), QStringLiteral("\u2550\u2550\u2550"));
    EXPECT_EQ(lines.at(3), QStringLiteral("[2027-01-02T00:00:00.000Z] [INFO] [Export2VideoService] first"));
    // The category is read from its own field only. The "[Export]" that opens the second message
    // is part of the text and stays, and banner lines yield no message.
    EXPECT_EQ(LoggedMessages::messages(lines, {"Export2VideoService", "Export"}),
              (QStringList{"first", "[Export] second", "cut sho"}));
    EXPECT_EQ(LoggedMessages::messages(lines, {"Other"}), QStringList{"not ours"});

    // Nothing from a copy that is missing, too large, or no regular file.
    const QString fifo = scratch.filePath("fifo.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(LoggedMessages::lines(scratch.filePath("none.log")), QStringList());
    // The second argument is a size limit in bytes. The file is longer than 64, so nothing is
    // returned, not even its first lines.
    EXPECT_EQ(LoggedMessages::lines(path, 64), QStringList());
    // Nothing has this FIFO open for writing, so a plain blocking open for reading would hang the
    // test here.
    EXPECT_EQ(LoggedMessages::lines(fifo), QStringList());
    EXPECT_EQ(LoggedMessages::lines(scratch.path()), QStringList());
}

// A child's lines reach this process's log as they were, after its session banner; a break
// inside one cannot make it two lines.
TEST(LoggedMessagesTest, AChildsLinesAreWrittenToTheLogAsTheyWere)
{
    quorvel::testing::clearApplicationLog();
    // The \\n is a backslash and a letter, as an escaped break looks in a child's log. It must
    // come through unchanged, without its backslash being doubled.
    const QString genuine = QStringLiteral("[2027-01-02T00:00:00.000Z] [INFO] [Export2VideoService] [Export] caf\u00e9 \\n kept");
    LoggedMessages::writeToLog({QString(), genuine, QStringLiteral("one\rtwo\u2028three")});
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray contents = log.readAll();
    EXPECT_TRUE(contents.startsWith("\n" + QString(66, QChar(0x2550)).toUtf8())) << contents.toStdString();
    EXPECT_TRUE(contents.endsWith("\n\n" + genuine.toUtf8() + "\none\\rtwo\\u2028three\n")) << contents.toStdString();
}

} // namespace
