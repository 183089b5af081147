#include "tests/testkit/FileContents.h"
#include "tests/testkit/ProcessesWithHome.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace quorvel::testing;

// The real application, offscreen, in a home of its own: the lines that the layers below the log
// write (here the updater's, at launch) land in its application log, not on standard error.
TEST(ApplicationLogTest, TheLinesOfTheLayersBelowTheLogReachTheApplicationLog)
{
    ScratchDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setWorkingDirectory(home.path());
    application.start(appExecutablePath(QStringLiteral("Quorvel")), {});
    ASSERT_TRUE(application.waitForStarted(30000));

    const QString log = home.filePath(QStringLiteral(".local/share/Quorvel/logs/quorvel.log"));
    const QByteArray line = "[INFO] [Updater] Updater not ready yet; deferring update probe requested by manager launch";
    const QDeadlineTimer deadline(60000);
    bool logged = false;
    while (!logged && !deadline.hasExpired() && application.state() == QProcess::Running) {
        QThread::msleep(100);
        logged = fileBytes(log).contains(line);
    }
    application.terminate();
    if (!application.waitForFinished(15000)) {
        application.kill();
        application.waitForFinished();
    }
    // The background agent the application brought up serves on after it, as a user service does.
    endProcessesWithHomeBelow(home.path());
    EXPECT_TRUE(logged) << fileBytes(log).right(2000).constData();
    EXPECT_FALSE(application.readAllStandardError().contains("[Updater] Updater not ready yet"));
}
