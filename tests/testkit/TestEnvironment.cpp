#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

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

bool processEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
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
