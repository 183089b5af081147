/*
 * Finds the Node.js executable and the Remotion template on disk and throws PathError when one is
 * not there. Each call looks at the file system afresh and nothing is cached, so a runtime
 * installed while the application runs is found by the next call. Both lookups take the bundle's
 * folder from resourcesDirectory, which itself throws when there is none.
 */
#include "shared/config/BundledRuntimePaths.h"

#include "platform/foundation/PlatformPaths.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace quorvel::BundledRuntimePaths {

namespace {

// The isFile test is needed because folders usually carry the execute bit too, so access alone
// would accept a folder.
bool isExecutableFile(const QString &path)
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Throws on an empty folder, since appending to it would give a path at the file system's root,
// such as "/Node/bin/node".
QString resourcesDirectory()
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (resources.isEmpty())
        throw PathError(PathError::Kind::missingResources, QStringLiteral("Could not locate app bundle Resources directory"));
    return resources;
}

} // namespace

// The base class is initialised first and copies the text, so moving message into m_message must
// stay last.
PathError::PathError(Kind kind, QString message)
    : QuorvelError(message.toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
{
}

QString PathError::description() const
{
    return QStringLiteral("BundledRuntimePaths: ") + m_message;
}

QString nodeExecutableURL()
{
    // The managed copy lives in the onboarding folder, which is only looked up here, never made.
    const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin/node");
    // Checked before resourcesDirectory is called, so a managed copy works even when the bundle
    // has no Resources folder.
    if (isExecutableFile(managed))
        return managed;
    const QString shipped = resourcesDirectory() + QStringLiteral("/Node/bin/node");
    if (isExecutableFile(shipped))
        return shipped;
    throw PathError(PathError::Kind::missingResources,
                    QStringLiteral("Node.js runtime not found. Expected at ") + managed + QStringLiteral(" or ") + shipped
                        + u'.');
}

QString remotionTemplateDirectory()
{
    const QString templateDirectory = resourcesDirectory() + QStringLiteral("/RemotionTemplate");
    const QString packageFile = templateDirectory + QStringLiteral("/package.json");
    if (!QFileInfo::exists(packageFile))
        throw PathError(PathError::Kind::missingResources,
                        QStringLiteral("Bundled Remotion template missing package.json at ") + packageFile);
    return templateDirectory;
}

} // namespace quorvel::BundledRuntimePaths
