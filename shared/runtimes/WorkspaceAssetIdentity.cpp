/*
 * Turns file paths into asset-relative paths, and those into stable UUIDs. Two kinds of lookup
 * feed the identity: one takes the path below a given folder, the other finds the assets folder
 * from the path alone. Whether letter case counts is decided by the caller, who can ask the volume
 * probe, the one function here that touches the disk.
 */
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include "shared/process/LoggingService.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::WorkspaceAssetIdentity {

namespace {

// Expects a folder path that is already standardized; only the file path is standardized here. The
// trailing "/" keeps "/w/assets2/a.png" from counting as below "/w/assets".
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

constexpr long ntfsSuperMagic = 0x5346544e;

bool isCaseFoldingFolder(const QByteArray &path)
{
    // O_NONBLOCK keeps the open from hanging when the path names a FIFO without a writer.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    int flags = 0;
    // File systems that don't know this request make it fail, which counts as no case folding.
    const bool folded = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(descriptor);
    return folded;
}

} // namespace

bool volumeSupportsCaseSensitiveNames(const QString &path)
{
    const QByteArray native = path.toUtf8();
    struct statfs volume {};
    if (::statfs(native.constData(), &volume) != 0) {
        LoggingService::warn(QStringLiteral("AssetIdentity"), QStringLiteral("Failed to read volume resource values: ")
                                                                  + QString::fromLocal8Bit(std::strerror(errno)));
        // Passed on to assetID(), this answer lower-cases the path.
        return false;
    }
    const auto type = static_cast<long>(volume.f_type);
    if (type == MSDOS_SUPER_MAGIC || type == static_cast<long>(EXFAT_SUPER_MAGIC) || type == ntfsSuperMagic)
        return false;
    // Case folding is a flag of the single folder, not of the volume type, so it is tested after
    // the type has ruled nothing out.
    return !isCaseFoldingFolder(native);
}

QString cloudWorkspaceRoot()
{
    return QStringLiteral("/__quorvel_cloud_workspace__");
}

QUuid assetID(const QUuid &namespaceID, const QString &relativePath, bool caseSensitive)
{
    // On a case-insensitive volume "Image/A.PNG" and "image/a.png" name one file and so get one
    // ID. The UUID's text form, the ":" and this lowering all enter the hash; changing any of them
    // changes the IDs of existing assets.
    const QString path = caseSensitive ? relativePath : relativePath.toLower();
    const QByteArray digest = QCryptographicHash::hash(
        (uuidText(namespaceID) + QLatin1Char(':') + path).toUtf8(), QCryptographicHash::Md5);
    // An MD5 digest has exactly the 16 bytes that fromRfc4122() requires.
    return QUuid::fromRfc4122(digest);
}

std::optional<QString> cloudWorkspaceAssetPath(const QString &filePath)
{
    return remainderBelow(filePath, Paths::standardized(cloudWorkspaceRoot() + QStringLiteral("/assets")));
}

std::optional<QString> assetRelativePath(const QString &filePath)
{
    // Goes first because the two rules can differ:
    // "/__quorvel_cloud_workspace__/assets/image/assets/b.png" gives "image/assets/b.png" here,
    // but the search below would give "b.png".
    if (auto cloudPath = cloudWorkspaceAssetPath(filePath))
        return cloudPath;
    const QStringList components = Paths::standardized(filePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last match wins, so "/home/assets/demo/assets/image/b.png" gives "image/b.png".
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
        // Only the folder name is lowered, so this relies on the raw type names being lower-case.
        // The match is on the whole name: "Video" is found, "videos" is not.
        if (toRaw(type) == lowered)
            return type;
    }
    return std::nullopt;
}

} // namespace quorvel::WorkspaceAssetIdentity
