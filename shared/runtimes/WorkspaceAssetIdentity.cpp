#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include <QCryptographicHash>

namespace quorvel::WorkspaceAssetIdentity {

namespace {

std::optional<QString> remainderBelow(const QString &filePath, QString folderPath)
{
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    const QString file = Paths::standardized(filePath);
    if (!file.startsWith(folderPath))
        return std::nullopt;
    const QString rest = file.mid(folderPath.size());
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

} // namespace

QString cloudWorkspaceRoot()
{
    return QStringLiteral("/__quorvel_cloud_workspace__");
}

QUuid assetID(const QUuid &namespaceID, const QString &relativePath, bool caseSensitive)
{
    const QString path = caseSensitive ? relativePath : relativePath.toLower();
    const QByteArray digest = QCryptographicHash::hash(
        (uuidText(namespaceID) + QLatin1Char(':') + path).toUtf8(), QCryptographicHash::Md5);
    return QUuid::fromRfc4122(digest);
}

std::optional<QString> cloudWorkspaceAssetPath(const QString &filePath)
{
    return remainderBelow(filePath, Paths::standardized(cloudWorkspaceRoot() + QStringLiteral("/assets")));
}

std::optional<QString> assetRelativePath(const QString &filePath)
{
    if (auto cloudPath = cloudWorkspaceAssetPath(filePath))
        return cloudPath;
    const QStringList components = Paths::standardized(filePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype assetsIndex = components.lastIndexOf(QStringLiteral("assets"));
    if (assetsIndex < 0)
        return std::nullopt;
    const QString rest = components.mid(assetsIndex + 1).join(QLatin1Char('/'));
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

std::optional<QString> relativePath(const QString &filePath, const QString &folderPath)
{
    return remainderBelow(filePath, Paths::standardized(folderPath));
}

std::optional<AssetModelType> assetType(const QString &folderName)
{
    const QString lowered = folderName.toLower();
    for (AssetModelType type : {AssetModelType::video, AssetModelType::audio, AssetModelType::image,
                                AssetModelType::sticker}) {
        if (toRaw(type) == lowered)
            return type;
    }
    return std::nullopt;
}

} // namespace quorvel::WorkspaceAssetIdentity
