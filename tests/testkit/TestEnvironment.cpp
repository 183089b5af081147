#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskScope.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::testing {

QString isolatedHome()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

ScratchDir::ScratchDir()
    : m_dir(std::make_unique<QTemporaryDir>(isolatedHome() + QStringLiteral("/scratch-XXXXXX")))
{
}

SocketDir::SocketDir()
    : m_dir(std::make_unique<QTemporaryDir>(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/s-XXXXXX")))
{
}

QString uniqueSocketName(const QString &purpose)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1.%2.%3").arg(purpose).arg(::getpid()).arg(++counter);
}

bool processEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    QAbstractEventDispatcher *const dispatcher = QThread::currentThread()->eventDispatcher();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        // The events that are there, for up to 5 ms, as QCoreApplication::processEvents runs them;
        // a round that found none rests a millisecond before the condition is asked again. Asking
        // for events in a loop without a rest kept a core busy for as long as the wait lasted (a
        // wait of half a minute cost half a minute of processor time), taken from the very work
        // the test waited for. The condition is asked once a round: it may take what it finds.
        bool ranEvents = false;
        const auto roundEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (dispatcher && dispatcher->processEvents(QEventLoop::AllEvents)) {
            ranEvents = true;
            if (std::chrono::steady_clock::now() > roundEnds)
                break;
        }
        if (!ranEvents)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool runEventsPostedSoFar(std::chrono::milliseconds bound)
{
    // Posted events of one thread run in the order they were posted, so this one comes after
    // every event already queued. Shared, as it may still come after a bound that ran out.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return processEventsUntil([&] { return *reached; }, bound);
}

bool backgroundWorkSettled(std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    };
    const auto idle = [] {
        return BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)) && handedOnWorkRunning() == 0;
    };
    // An end's posted event may start more work: settled once a round of them started none.
    do {
        if (!processEventsUntil(idle, left()) || !runEventsPostedSoFar(left()))
            return false;
    } while (!idle());
    return true;
}

namespace {

// Runs the running test again, alone, in a new process of its program that `marker` tells it is
// the new one, started through `launcher` (its program and arguments, before the test program's
// own; none starts the test program itself), or from `program`, a copy of the test program; that
// run's outcome becomes the test's. A new process that ends with `skippedExitCode` skips the test
// here too.
void rerunAlone(const char *marker, const QStringList &launcher, const QString &program = QString())
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QStringList command = launcher;
    command << (program.isEmpty() ? QCoreApplication::applicationFilePath() : program)
            << QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    const bool ended = child.waitForFinished(int(std::chrono::milliseconds(startupWait() * 2).count()));
    if (!ended)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    const bool exited = ended && child.exitStatus() == QProcess::NormalExit;
    if (exited && child.exitCode() == skippedExitCode) {
        // The test skipped itself in the new process: so does it here.
        [&] { GTEST_SKIP() << output.toStdString(); }();
        return;
    }
    EXPECT_TRUE(exited && child.exitCode() == 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

} // namespace

bool inFreshProcess()
{
    const char *marker = "QUORVEL_TEST_IN_FRESH_PROCESS";
    if (qEnvironmentVariableIsSet(marker))
        return true;
    rerunAlone(marker, {});
    return false;
}

bool inBundleCopy(const QByteArray &infoPlist)
{
    const char *marker = "QUORVEL_TEST_IN_BUNDLE_COPY";
    if (qEnvironmentVariableIsSet(marker))
        return true;
    const QTemporaryDir folder;
    const QString contents = folder.filePath(QStringLiteral("Tested.app/Contents"));
    const QString program = contents + QStringLiteral("/MacOS/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QFile info(contents + QStringLiteral("/Info.plist"));
    if (!QDir().mkpath(QFileInfo(program).path()) || !QFile::copy(QCoreApplication::applicationFilePath(), program)
        || (!infoPlist.isEmpty() && !(info.open(QIODevice::WriteOnly) && info.write(infoPlist) == infoPlist.size()))) {
        ADD_FAILURE() << "cannot make the bundle copy at " << contents.toStdString();
        return false;
    }
    info.close();
    rerunAlone(marker, {}, program);
    return false;
}

bool inFreshProcessWithScreen(QSize size)
{
    const char *marker = "QUORVEL_TEST_WITH_SCREEN";
    if (qEnvironmentVariableIsSet(marker))
        return true;
    // The platform's options are split at colons: a temporary folder whose path has one is made
    // in /tmp instead.
    auto folder = std::make_unique<QTemporaryDir>();
    if (folder->path().contains(QLatin1Char(':')))
        folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/quorvel-screen-XXXXXX"));
    const QString config = folder->filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << config.toStdString();
        return false;
    }
    file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2}]})")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    rerunAlone(marker, {QStringLiteral("env"), QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + config});
    return false;
}

bool inProcessWithoutNullDevice()
{
    const char *marker = "QUORVEL_TEST_WITHOUT_NULL_DEVICE";
    if (qEnvironmentVariableIsSet(marker)) {
        // The new process: its /dev/null is the socket, which no open reaches.
        const int device = ::open("/dev/null", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_LT(device, 0) << "/dev/null still opens";
        if (device >= 0)
            ::close(device);
        return device < 0;
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("-rm"), QStringLiteral("true")}) != 0) {
        [] { GTEST_SKIP() << "no mount namespace of its own can be made here (unshare -rm)"; }();
        return false;
    }
    // A socket's file: opening it fails with ENXIO, as where the device is missing.
    const SocketDir sockets;
    const QString socketPath = sockets.filePath(QStringLiteral("null.sock"));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, encoded.constData(), std::min<size_t>(encoded.size(), sizeof address.sun_path - 1));
    const bool bound = socketFd >= 0 && ::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socketFd >= 0)
        ::close(socketFd);
    EXPECT_TRUE(bound) << "no socket file at " << socketPath.toStdString();
    if (!bound)
        return false;
    // The bind mount lives in the new mount namespace alone; a system that refuses it skips.
    rerunAlone(marker, {unshare, QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("mount --bind \"$0\" /dev/null || exit %1; exec \"$@\"").arg(skippedExitCode),
                        socketPath});
    return false;
}

QString fakePath(const QString &name)
{
    return binaryDir() + QStringLiteral("/tests/fakes/") + name;
}

std::chrono::seconds startupWait()
{
    bool ok = false;
    const int seconds = qEnvironmentVariable("QUORVEL_TEST_STARTUP_SECONDS").trimmed().toInt(&ok);
    return std::chrono::seconds(ok && seconds > 0 ? seconds : 90);
}

} // namespace quorvel::testing
