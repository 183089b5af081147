/*
 * Checks the detailed log lines that a terminal run writes when the export debug category is on,
 * and that the log stays empty when it is off or the process has another role. Each log test goes
 * through logOf, which clears the log, applies launch arguments, performs a run and returns the
 * text of the file. The last test calls the preview and line-count functions directly, without a
 * run.
 */
#include "shared/process/TerminalRunDiagnostics.h"

#include "platform/foundation/ProcessRole.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The application log written while `run` runs with the given launch arguments.
QString logOf(const QStringList &launchArguments, const std::function<void()> &run)
{
    // Clearing comes first so that lines left by an earlier run cannot satisfy or spoil a check on
    // this one.
    quorvel::testing::clearApplicationLog();
    LaunchEnvironment::ScopedOverride launch(launchArguments, std::nullopt);
    run();
    // The log is drained before the file is read, so the lines of the run are in it.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    // A file that cannot be opened reads as empty text, so a comparison with QString() holds
    // whether the log is absent or has no lines.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString runLoggedAndReadLog(const QStringList &launchArguments)
{
    return logOf(launchArguments, [] {
        TerminalRunOptions options;
        // Each option exercises one rule of the log: arguments with spaces get quoted, the
        // variable's value is redacted, 450 characters of input exceed the 200-character preview,
        // and a limit of 12 is shown as 12.0.
        options.arguments = {"-c", "printf done", "sh", "an arg"};
        options.environment.insert("API_SECRET", "hunter2-value");
        options.input = QString(450, QLatin1Char('i'));
        options.timeout = 12;
        TerminalService::run("/bin/sh", options);
    });
}

} // namespace

TEST(TerminalRunDiagnostics, WrittenOnlyWithTheExportCategory)
{
    EXPECT_EQ(runLoggedAndReadLog({"Quorvel"}), QString());
    // The specific switch that turns the category off beats the general one that turns everything
    // on.
    EXPECT_EQ(runLoggedAndReadLog({"Quorvel", "--log-debug-all", "--no-log-debug-export"}), QString());

    const QString log = runLoggedAndReadLog({"Quorvel", "--log-debug-export"});
    EXPECT_TRUE(log.contains("[INFO] [TerminalService] [TerminalService] Entry point: run(command:args:)"));
    EXPECT_TRUE(log.contains("[TerminalService] Program contains path separator, treating as path: /bin/sh"));
    EXPECT_TRUE(log.contains("[TerminalService] Full command: /bin/sh -c \"printf done\" sh \"an arg\""));
    // Arguments are numbered from zero: -c is 0, the script 1, sh 2 and this one 3.
    EXPECT_TRUE(log.contains("[TerminalService]   [3]: an arg"));
    EXPECT_TRUE(log.contains("[TerminalService]     API_SECRET = [REDACTED]"));
    EXPECT_FALSE(log.contains("hunter2"));
    // The line break directly after 200 letters proves that the remaining 250 were cut off.
    EXPECT_TRUE(log.contains("[TerminalService]   Preview (first 200 chars): " + QString(200, 'i') + "\n"));
    EXPECT_TRUE(log.contains("[TerminalService] Timeout: 12.0 seconds"));
    // Just the start of the figure is compared, because the elapsed time differs from run to run.
    EXPECT_TRUE(log.contains("[TerminalService]   ⏱ Progress: 0."));
    EXPECT_TRUE(log.contains("[TerminalService] ✓ Process completed successfully"));
    // U+2501 is a heavy horizontal line; forty of them form a separator.
    EXPECT_TRUE(log.contains("[TerminalService] " + QString(40, QChar(0x2501))));
}

TEST(TerminalRunDiagnostics, ReadersAndInputComeBeforeTheLaunch)
{
    const quorvel::testing::ScratchDir scratch;
    const QString notExecutable = scratch.filePath("not-executable");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    // The file is created without execute permission and is left that way, which makes the third
    // case fail to launch.
    file.close();

    // inOrder names messages that must appear in this sequence; other lines may stand between
    // them.
    const struct {
        const char *name;
        QString program;
        std::optional<QString> input;
        QStringList inOrder;
    } cases[] = {
        {"a run with input", "/bin/cat", QStringLiteral("abc"),
         {"Starting dedicated pipe reader for stdout", "Starting dedicated pipe reader for stderr", "Writing 3 bytes to stdin",
          "✓ Stdin data written and pipe closed", "Launching process...", "✓ Process launched successfully",
          "✓ Process completed successfully"}},
        {"a run without input", "/bin/true", std::nullopt,
         {"Starting dedicated pipe reader for stdout", "Starting dedicated pipe reader for stderr",
          "Stdin pipe closed (no input provided)", "Launching process...", "✓ Process launched successfully"}},
        {"a launch that fails", notExecutable, QStringLiteral("abc"),
         {"Starting dedicated pipe reader for stdout", "Starting dedicated pipe reader for stderr", "Writing 3 bytes to stdin",
          "Launching process...", "✗ ERROR: Failed to launch process"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = logOf({"Quorvel", "--log-debug-export"}, [&] {
            TerminalRunOptions options;
            options.input = c.input;
            // One case is meant to throw. The error is swallowed because the log is what gets
            // examined.
            try {
                TerminalService::runExecutableURL(QUrl::fromLocalFile(c.program), options);
            } catch (const TerminalServiceError &) {
            }
        });
        // The search for each message starts where the previous one was found, so a message that
        // appears too early counts as missing. After a miss the position stays put, and the later
        // messages are still checked.
        qsizetype from = 0;
        for (const QString &line : c.inOrder) {
            const qsizetype at = log.indexOf("[TerminalService] " + line + "\n", from);
            EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\n" << log.toStdString();
            if (at >= 0)
                from = at;
        }
    }
    // A failed launch still ends both readers, which read nothing.
    const QString failed = logOf({"Quorvel", "--log-debug-export"}, [&] {
        EXPECT_THROW(TerminalService::runExecutableURL(QUrl::fromLocalFile(notExecutable), {}), TerminalServiceError);
    });
    EXPECT_TRUE(failed.contains("[TerminalService] Pipe reader finished for stdout (0 bytes)\n"));
    EXPECT_TRUE(failed.contains("[TerminalService] Pipe reader finished for stderr (0 bytes)\n"));
}

TEST(TerminalRunDiagnostics, NeverInTheExtensionOrTheAgent)
{
    for (ProcessRole role : {ProcessRole::extension, ProcessRole::backgroundAgent}) {
        setProcessRole(role);
        const QString log = runLoggedAndReadLog({"Quorvel", "--log-debug-export"});
        // The role belongs to the whole process, so it is put back before anything else runs.
        setProcessRole(ProcessRole::application);
        EXPECT_EQ(log, QString());
    }
}

TEST(TerminalRunDiagnostics, OutputPreview)
{
    // Empty text has 0 bytes but still counts as one line, because lines are line breaks plus one.
    EXPECT_EQ(TerminalRunDiagnostics::outputPreviewLines("Stderr", QString()),
              QStringList({"Stderr:", "  Size: 0 bytes, 1 lines", "  (empty)"}));

    const QStringList long700 = TerminalRunDiagnostics::outputPreviewLines("Stdout", QString(700, 'x'));
    EXPECT_EQ(long700.at(1), QStringLiteral("  Size: 700 bytes, 1 lines"));
    EXPECT_EQ(long700.at(2), QStringLiteral("  Preview (first 500 chars):"));
    EXPECT_EQ(long700.at(3), QStringLiteral("    ") + QString(500, 'x'));

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("line %1").arg(i));
    const QStringList preview = TerminalRunDiagnostics::outputPreviewLines("Stdout", twelve.join('\n'));
    // Title and size, the preview heading, ten lines of text and the closing note make 14 entries.
    // Index 12 is therefore the tenth text line, and 12 - 10 = 2 lines are left over.
    EXPECT_EQ(preview.size(), 2 + 1 + 10 + 1);
    EXPECT_EQ(preview.at(12), QStringLiteral("    line 10"));
    EXPECT_EQ(preview.last(), QStringLiteral("    ... (2 more lines)"));

    // The break at the end opens a third, empty line, whereas a carriage return and line feed
    // together count as one break.
    EXPECT_EQ(TerminalRunDiagnostics::lineCount("a\nb\n"), 3);
    EXPECT_EQ(TerminalRunDiagnostics::lineCount("a\r\nb"), 2);
}
