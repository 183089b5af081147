#include "shared/process/TerminalRunDiagnostics.h"

#include "platform/foundation/ProcessRole.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QString runLoggedAndReadLog(const QStringList &launchArguments)
{
    LoggingService::resetForTesting();
    QFile::remove(LoggingService::logFilePath());
    LaunchEnvironment::ScopedOverride launch(launchArguments, std::nullopt);
    TerminalRunOptions options;
    options.arguments = {"-c", "printf done", "sh", "an arg"};
    options.environment.insert("API_SECRET", "hunter2-value");
    options.input = QString(450, QLatin1Char('i'));
    options.timeout = 12;
    TerminalService::run("/bin/sh", options);
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(TerminalRunDiagnostics, WrittenOnlyWithTheExportCategory)
{
    EXPECT_EQ(runLoggedAndReadLog({"Quorvel"}), QString());
    EXPECT_EQ(runLoggedAndReadLog({"Quorvel", "--log-debug-all", "--no-log-debug-export"}), QString());

    const QString log = runLoggedAndReadLog({"Quorvel", "--log-debug-export"});
    EXPECT_TRUE(log.contains("[INFO] [TerminalService] [TerminalService] Entry point: run(command:args:)"));
    EXPECT_TRUE(log.contains("[TerminalService] Program contains path separator, treating as path: /bin/sh"));
    EXPECT_TRUE(log.contains("[TerminalService] Full command: /bin/sh -c \"printf done\" sh \"an arg\""));
    EXPECT_TRUE(log.contains("[TerminalService]   [3]: an arg"));
    EXPECT_TRUE(log.contains("[TerminalService]     API_SECRET = [REDACTED]"));
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_TRUE(log.contains("[TerminalService]   Preview (first 200 chars): " + QString(200, 'i') + "\n"));
    EXPECT_TRUE(log.contains("[TerminalService] Timeout: 12.0 seconds"));
    EXPECT_TRUE(log.contains("[TerminalService]   ⏱ Progress: 0."));
    EXPECT_TRUE(log.contains("[TerminalService] ✓ Process completed successfully"));
    EXPECT_TRUE(log.contains("[TerminalService] " + QString(40, QChar(0x2501))));
}

TEST(TerminalRunDiagnostics, NeverInTheExtensionOrTheAgent)
{
    for (ProcessRole role : {ProcessRole::extension, ProcessRole::backgroundAgent}) {
        setProcessRole(role);
        const QString log = runLoggedAndReadLog({"Quorvel", "--log-debug-export"});
        setProcessRole(ProcessRole::application);
        EXPECT_EQ(log, QString());
    }
}

TEST(TerminalRunDiagnostics, OutputPreview)
{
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
    EXPECT_EQ(preview.size(), 2 + 1 + 10 + 1);
    EXPECT_EQ(preview.at(12), QStringLiteral("    line 10"));
    EXPECT_EQ(preview.last(), QStringLiteral("    ... (2 more lines)"));

    EXPECT_EQ(TerminalRunDiagnostics::lineCount("a\nb\n"), 3);
    EXPECT_EQ(TerminalRunDiagnostics::lineCount("a\r\nb"), 2);
}
