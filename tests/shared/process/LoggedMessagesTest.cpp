// The lines a child program kept in its private copy of its log text, and their messages.

#include "shared/process/LoggedMessages.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;

namespace {

QByteArray line(const char *category, const QByteArray &message)
{
    return "[2027-01-02T00:00:00.000Z] [INFO] [" + QByteArray(category) + "] " + message + "\n";
}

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
    write(path, banner + line("Export2VideoService", "first") + line("Other", "not ours") + line("Export", "[Export] second")
                    + "[2027-01-02T00:00:00.000Z] [INFO] [Export] cut sho");
    const QStringList lines = LoggedMessages::lines(path);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.at(0), QString());
    EXPECT_EQ(lines.at(1), QStringLiteral("\u2550\u2550\u2550"));
    EXPECT_EQ(lines.at(3), QStringLiteral("[2027-01-02T00:00:00.000Z] [INFO] [Export2VideoService] first"));
    EXPECT_EQ(LoggedMessages::messages(lines, {"Export2VideoService", "Export"}),
              (QStringList{"first", "[Export] second", "cut sho"}));
    EXPECT_EQ(LoggedMessages::messages(lines, {"Other"}), QStringList{"not ours"});

    // Nothing from a copy that is missing, too large, or no regular file.
    const QString fifo = scratch.filePath("fifo.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(LoggedMessages::lines(scratch.filePath("none.log")), QStringList());
    EXPECT_EQ(LoggedMessages::lines(path, 64), QStringList());
    EXPECT_EQ(LoggedMessages::lines(fifo), QStringList());
    EXPECT_EQ(LoggedMessages::lines(scratch.path()), QStringList());
}

} // namespace
