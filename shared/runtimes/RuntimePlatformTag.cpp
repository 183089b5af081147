#include "shared/runtimes/RuntimePlatformTag.h"

#include <QSysInfo>

namespace quorvel::RuntimePlatformTag {

QString npmPlatform()
{
    return QStringLiteral("linux");
}

QString npmArchitecture()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("arm64"))
        return QStringLiteral("arm64");
    if (cpu == QLatin1String("x86_64"))
        return QStringLiteral("x64");
    return cpu;
}

QString archiveFolder()
{
    return npmPlatform() + QLatin1Char('-') + npmArchitecture();
}

} // namespace quorvel::RuntimePlatformTag
