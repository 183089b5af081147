#include "tests/testkit/TestEnvironment.h"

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

QString fakePath(const QString &name)
{
    return binaryDir() + QStringLiteral("/tests/fakes/") + name;
}

} // namespace quorvel::testing
