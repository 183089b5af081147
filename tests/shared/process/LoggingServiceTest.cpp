/*
 * Exercises the log from line formatting to the file on disk: escaping, categories, the session
 * banner, the size cap, process roles and the device ID. Calls hand over lines that are read back
 * only after drain(), so the file tests go through logContents(), which drains first. The log
 * file, the process role and the installed sink are shared by the whole process; the fixture
 * clears the log before each of its tests and restores the role afterwards. Pure formatting tests
 * need no fixture.
 */
#include "shared/process/LoggingService.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ProcessRole.h"
#include "tests/testkit/ClearedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <atomic>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace quorvel;

namespace {

class LoggingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorvel::testing::clearApplicationLog();
    }
    // The role belongs to the process, not to a test. Left at backgroundAgent, it would send the
    // lines of later tests to standard error instead of the file.
    void TearDown() override { setProcessRole(ProcessRole::application); }

    static QByteArray logContents()
    {
        // Without draining, lines still on their way would be missing from the bytes read. A file
        // that cannot be opened reads as empty.
        LoggingService::drain();
        QFile file(LoggingService::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList lines() { return QString::fromUtf8(logContents()).split(QLatin1Char('\n')); }

    static int bannerCount(const QByteArray &contents)
    {
        return int(contents.count(QByteArray("SESSION START  ")));
    }
};

} // namespace

TEST(LoggingServiceFormat, ContextIsSortedAndEscaped)
{
    // The keys are given out of order on purpose and come out as alpha, mid, zeta. An empty value
    // is still written, as mid="".
    const LoggingService::Context context{{"zeta", "1"}, {"alpha", "a\\b\"c\nd\re"}, {"mid", ""}};
    EXPECT_EQ(LoggingService::formatLine("T", "INFO", "Cat", "hello", context),
              QStringLiteral("[T] [INFO] [Cat] hello alpha=\"a\\\\b\\\"c\\nd\\re\" mid=\"\" zeta=\"1\""));
    EXPECT_EQ(LoggingService::formatLine("T", "WARN", "Cat", "m", std::nullopt), QStringLiteral("[T] [WARN] [Cat] m"));
    EXPECT_EQ(LoggingService::formatLine("T", "WARN", "Cat", "m", LoggingService::Context{}),
              QStringLiteral("[T] [WARN] [Cat] m"));
    // Backslashes are doubled before quotes are escaped, so an escaped quote is not doubled again.
    EXPECT_EQ(LoggingService::escapeContextValue("\\\""), QStringLiteral("\\\\\\\""));
}

TEST(LoggingServiceFormat, TimestampIsUtcWithMilliseconds)
{
    static const QRegularExpression iso(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)");
    EXPECT_TRUE(iso.match(LoggingService::timestampNow()).hasMatch()) << LoggingService::timestampNow().toStdString();
}

TEST(LoggingServiceFormat, CategoryFromSourceFile)
{
    // The category is the last path component without its extension. Where no component is left,
    // as with an empty path or only slashes, it falls back to "App".
    EXPECT_EQ(LoggingService::categoryForFile("Quorvel/RuntimeSupport"), QStringLiteral("RuntimeSupport"));
    EXPECT_EQ(LoggingService::categoryForFile("/src/shared/process/TerminalService.cpp"), QStringLiteral("TerminalService"));
    EXPECT_EQ(LoggingService::categoryForFile(""), QStringLiteral("App"));
    EXPECT_EQ(LoggingService::categoryForFile("///"), QStringLiteral("App"));
}

TEST_F(LoggingServiceTest, FirstLineGetsOneBannerAndLinesKeepOrder)
{
    LoggingService::error("Cat", "first");
    LoggingService::warn("Cat", "second");
    // No category is passed here, so the line takes it from the calling file: LoggingServiceTest.
    // The parts are joined with the given separator.
    LoggingService::log(QStringList{"third", "part"}, "-");
    const QByteArray contents = logContents();
    EXPECT_EQ(bannerCount(contents), 1);
    EXPECT_TRUE(contents.startsWith("\n" + QString(66, QChar(0x2550)).toUtf8() + "\nSESSION START  "));
    const QStringList all = lines();
    // The text ends with a line break, so splitting leaves an empty last element. The three
    // written lines therefore stand at size - 4 to size - 2, whatever the length of the banner.
    ASSERT_GE(all.size(), 4);
    EXPECT_TRUE(all.at(all.size() - 4).endsWith("[ERROR] [Cat] first"));
    EXPECT_TRUE(all.at(all.size() - 3).endsWith("[WARN] [Cat] second"));
    EXPECT_TRUE(all.at(all.size() - 2).endsWith("[INFO] [LoggingServiceTest] third-part"));
    EXPECT_EQ(all.last(), QString());
    EXPECT_TRUE(contents.contains("Session: " + LoggingService::sessionID().toUtf8() + "\nBuild: "));
    // The machine as it is: its system and version, and the processor the program runs on.
    struct utsname machine {};
    ASSERT_EQ(::uname(&machine), 0);
    // On 64-bit ARM, uname reports "aarch64" while the banner says "arm64"; other names are
    // compared as they are.
    const QByteArray processor = QByteArray(machine.machine) == "aarch64" ? QByteArray("arm64") : QByteArray(machine.machine);
    EXPECT_TRUE(contents.contains("\nPlatform: Linux " + QSysInfo::prettyProductName().toUtf8() + "  PID: ")) << contents.toStdString();
    EXPECT_TRUE(contents.contains("  Arch: " + processor + "\nDevice: ")) << contents.toStdString();
    // The banner names the build as the information lists do: version, then build number.
    EXPECT_TRUE(contents.contains(" " + (BuildVersion::shortVersion() + " (" + BuildVersion::bundleVersion() + ")\n").toUtf8()))
        << contents.toStdString();
}

// A test clears the log while another thread still writes its lines (a worker an earlier step
// left running): the line written after the clearing is in the file read back, never in a file
// that line reopened just before the clearing removed it.
TEST_F(LoggingServiceTest, ALogClearedWhileAnotherThreadWritesKeepsTheLinesAfterIt)
{
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        while (writing) {
            LoggingService::log(QStringLiteral("beside"));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 300; ++round) {
        quorvel::testing::clearApplicationLog();
        const QByteArray marker = "after clearing " + QByteArray::number(round);
        LoggingService::log(QString::fromUtf8(marker));
        // logContents() drains before reading, so a marker that is absent was lost, not merely
        // late.
        if (!logContents().contains(marker)) {
            // ADD_FAILURE and break rather than a fatal assertion: returning from here would
            // destroy a std::thread that is still joinable, which ends the whole program.
            ADD_FAILURE() << "round " << round << ": the line went to a removed file";
            break;
        }
    }
    writing = false;
    writer.join();
}

TEST_F(LoggingServiceTest, TextFromFilesAndToolsWritesExactlyOneLine)
{
    // A file name or tool output holding a line break must not start a line that reads as ours.
    const QString forged = QStringLiteral("[2026-01-01T00:00:00.000Z] [ERROR] [Auth] signed out");
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"newline", "clip\n" + forged, "clip\\n" + forged},
        {"carriage return", "a\r\nb", "a\\r\\nb"},
        {"unicode separators", QStringLiteral("a\u2028b\u2029c\u0085d\x0b\x0c"),
         QStringLiteral("a\\u2028b\\u2029c\\u0085d\\u000b\\u000c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::clearApplicationLog();
        // The text goes in twice, as message and as context value, because the two take different
        // routes into the line and either could break it.
        LoggingService::write(LoggingService::LogLevel::warn, "Import", "Skipped " + c.text, false,
                              LoggingService::Context{{"file", c.text}});
        const QStringList all = lines();
        const QStringList ours = all.filter(QStringLiteral("[WARN] [Import]"));
        ASSERT_EQ(ours.size(), 1);
        EXPECT_TRUE(ours.first().contains("Skipped " + c.shown)) << ours.first().toStdString();
        // Counting the [WARN] lines alone would not notice a second line in the forged form, so
        // every line's start is checked as well.
        for (const QString &line : all)
            EXPECT_FALSE(line.startsWith(QStringLiteral("[2026-01-01"))) << line.toStdString();
    }
}

TEST_F(LoggingServiceTest, DebugLinesLeaveNoTraceAndOpenNothing)
{
    LoggingService::write(LoggingService::LogLevel::debug, "Cat", "hidden");
    LoggingService::write(LoggingService::LogLevel::debug, "Cat", "hidden event", true);
    // Two empty parts and an empty separator join to an empty message, which writes nothing
    // either.
    LoggingService::log(QStringList{"", ""}, "");
    LoggingService::drain();
    // Tests for the directory, not just the file: dropped lines must not even prepare the place
    // for a log.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(LoggingService::logFilePath()).path()));
}

TEST_F(LoggingServiceTest, EventLines)
{
    LoggingService::event("Project", "open_project");
    // The explicit user ID wins over the "user_id" in the extra values, so "other" does not
    // appear. The argument given as nullopt adds no key, and the merged keys are sorted like any
    // other context.
    LoggingService::event("Project", "copy_project", QStringLiteral("U1"), std::nullopt, QStringLiteral("Film"),
                          {{"user_id", "other"}, {"b", "x"}});
    const QStringList all = lines();
    ASSERT_GE(all.size(), 3);
    EXPECT_TRUE(all.at(all.size() - 3).endsWith("[EVENT] [Project] open_project"));
    EXPECT_TRUE(all.at(all.size() - 2).endsWith("[EVENT] [Project] copy_project b=\"x\" project_name=\"Film\" user_id=\"U1\""));
}

TEST_F(LoggingServiceTest, SizeCapAtOpen)
{
    const QString path = LoggingService::logFilePath();
    // The two sizes sit on either side of the limit: a file of exactly the threshold stays whole,
    // and one byte more cuts it down to its last capKeepBytes.
    for (const qint64 size : {LoggingService::capThresholdBytes, LoggingService::capThresholdBytes + 1}) {
        // The cap is applied when the log is opened, so the service has to let go of the previous
        // round's file before a new one is put in its place.
        LoggingService::resetForTesting();
        QDir().mkpath(QFileInfo(path).path());
        QByteArray original(size, 'a');
        // Every thousandth byte becomes a digit, 0 to 9 in turn, so byte 3000 is '3' and byte
        // 12000 is '2'. In a file of nothing but 'a', keeping the wrong end would go unnoticed.
        for (qint64 i = 0; i < size; i += 1000)
            original[i] = char('0' + (i / 1000) % 10); // position marks to check which part survived
        {
            // The inner scope closes the file, and so flushes it, before the service opens the
            // same path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(original);
        }
        LoggingService::warn("Cap", "after");
        const QByteArray contents = logContents();
        const QByteArray kept = size > LoggingService::capThresholdBytes ? original.right(LoggingService::capKeepBytes)
                                                                         : original;
        EXPECT_TRUE(contents.startsWith(kept)) << size;
        // The new banner has to begin right where the kept bytes end. Together with the check
        // above, this fixes the cut to the exact byte.
        const QByteArray rest = contents.mid(kept.size());
        EXPECT_TRUE(rest.startsWith("\n" + QString(66, QChar(0x2550)).toUtf8())) << size;
        EXPECT_TRUE(rest.endsWith("[WARN] [Cap] after\n")) << size;
        EXPECT_EQ(bannerCount(rest), 1);
    }
}

TEST_F(LoggingServiceTest, TaggedProfileWritesNoFile)
{
    setProcessRole(ProcessRole::backgroundAgent);
    LoggingService::warn("Cat", "to standard error");
    LoggingService::drain();
    EXPECT_FALSE(QFileInfo::exists(LoggingService::logFilePath()));
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The test
// replaces standard error with such a pipe and shows that a tagged line written to it does no more
// harm than getting lost.
TEST_F(LoggingServiceTest, TaggedLinesToAStandardErrorNobodyReadsCostOnlyTheLine)
{
    setProcessRole(ProcessRole::backgroundAgent);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    // Keeps a second descriptor for the real standard error, which dup2 is about to replace; the
    // output of later tests depends on putting it back.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(ends[1], STDERR_FILENO), 0);
    ::close(ends[1]);
    LoggingService::warn("Cat", "to a standard error whose reader is gone");
    // Must come before standard error is restored, or the line might be written to the real one
    // and the broken pipe go untested.
    LoggingService::drain();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Reaching this line is the actual check, as a SIGPIPE would have ended the program before it.
    SUCCEED() << "still running";
}

TEST(LoggingServiceIdentity, DeviceIDFromStore)
{
    // Builds a store from two functions: one returns a fixed value, the other records what is
    // written, so the test sees both the result and whether it was saved.
    const auto storeWith = [](std::optional<QString> stored, std::optional<QString> *written) {
        return LoggingService::DeviceIDStore{[stored] { return stored; },
                                             [written](const QString &value) { *written = value; }};
    };
    std::optional<QString> written;
    // A stored ID with any visible text is returned exactly as it is, spaces and line break
    // included, and is not written back.
    EXPECT_EQ(LoggingService::resolveDeviceID(storeWith(QStringLiteral("  KEEP ME \n"), &written)),
              QStringLiteral("  KEEP ME \n"));
    EXPECT_EQ(written, std::nullopt);

    // A value of nothing but whitespace counts as missing. A new upper-case ID is made, 36
    // characters long like a UUID with hyphens, and stored at once so that the next start finds
    // it.
    const QString fresh = LoggingService::resolveDeviceID(storeWith(QStringLiteral(" \n\t"), &written));
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_EQ(written, fresh);

    // Emptied so that the ID saved by the previous step cannot pass for a write by the next one.
    written.reset();
    const QString made = LoggingService::resolveDeviceID(storeWith(std::nullopt, &written));
    EXPECT_EQ(written, made);
    EXPECT_EQ(LoggingService::sessionID().size(), 36);
}

TEST_F(LoggingServiceTest, LowerLayersLogThroughTheSink)
{
    LoggingService::installAsLogSink();
    LogSink::warning("Paths", "from below");
    LogSink::write(LogSink::Level::debug, "Paths", "dropped");
    // Installs an empty sink again, because the one set above would stay in place for the tests
    // that follow.
    LogSink::install({});
    const QByteArray contents = logContents();
    EXPECT_TRUE(contents.endsWith("[WARN] [Paths] from below\n"));
    EXPECT_FALSE(contents.contains("dropped"));
}

// Uses the real defaults instead of a made-up store. The key is spelled out because renaming it
// would make existing installations lose their ID and get a new one.
TEST(LoggingServiceIdentity, DeviceIDIsKeptInTheStandardDefaults)
{
    const QString id = LoggingService::deviceID();
    EXPECT_EQ(UserDefaults::standard()->string("quorvel.release_debug.device_id"), id);
}
