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
#ifdef QUORVEL_FAKES_DIR
    return QStringLiteral(QUORVEL_FAKES_DIR "/") + name;
#else
    const QByteArray dir = qgetenv("QUORVEL_FAKES_DIR");
    return QString::fromLocal8Bit(dir) + QLatin1Char('/') + name;
#endif
}

} // namespace quorvel::testing
