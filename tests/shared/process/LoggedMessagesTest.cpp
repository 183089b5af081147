// The messages another process appended to a log file, however the file changed meanwhile.

#include "shared/process/LoggedMessages.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QByteArray line(const char *category, const QByteArray &message)
{
    return "[2027-01-02T00:00:00.000Z] [INFO] [" + QByteArray(category) + "] " + message + "\n";
}

// 200 lines "<name> <i>": more than the tail a mark keeps.
QByteArray manyLines(const char *name)
{
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += line("Export2VideoService", QByteArray(name) + " " + QByteArray::number(i));
    return bytes;
}

QStringList manyMessages(const char *name)
{
    QStringList messages;
    for (int i = 0; i < 200; ++i)
        messages << QString::fromLatin1(name) + u' ' + QString::number(i);
    return messages;
}

void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

TEST(LoggedMessagesTest, OnlyTheLinesWrittenSinceTheMarkUnderTheGivenCategories)
{
    quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("quorvel.log");
    const QByteArray old = manyLines("old");
    const QByteArray fresh = line("Export2VideoService", "new 1") + line("Other", "not ours") + "\nbanner text\n"
                             + line("Export", "new 2");
    const QStringList expected{"new 1", "new 2"};
    const QSet<QString> categories{"Export2VideoService", "Export"};
    struct Case {
        const char *name;
        std::function<void()> change;
        QStringList messages;
    };
    const Case cases[] = {
        {"appended", [&] { write(path, fresh, QIODevice::Append); }, expected},
        // A new session keeps the last part of a file over its cap and appends after it.
        {"cut to its end, then appended", [&] { write(path, old.right(old.size() / 2) + fresh, QIODevice::Truncate); }, expected},
        {"cut and grown past its old size",
         [&] { write(path, old.right(old.size() / 2) + fresh + manyLines("later"), QIODevice::Truncate); },
         expected + manyMessages("later")},
        {"replaced", [&] { QFile::remove(path); write(path, fresh, QIODevice::Truncate); }, expected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(path, old, QIODevice::Truncate);
        const LoggedMessages::Mark mark = LoggedMessages::end(path);
        c.change();
        EXPECT_EQ(LoggedMessages::since(mark, categories), c.messages);
    }
    EXPECT_EQ(LoggedMessages::since(LoggedMessages::end(scratch.filePath("none.log")), categories), QStringList());
}

} // namespace
