/*
 * The standard folders of the user and of the running application are worked out here from
 * environment variables, with fixed defaults behind them. Most user folders go through
 * environmentPath(), which lets only absolute values pass, and then fall back to a place below
 * homeDirectory(). The bundle folders start from the executable's path and climb to an ancestor
 * named "Contents"; without one they come back empty. Nothing is cached or created, so each call
 * reflects the environment of that moment.
 */
#include "platform/foundation/PlatformPaths.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace quorvel::PlatformPaths {

namespace {

const QString kQuorvel = QStringLiteral("Quorvel");

QString xdgFolder(const char *name, const QString &homeRelativeDefault)
{
    // An unset, empty or relative variable comes back empty and so selects the default below the
    // home folder.
    const QString value = environmentPath(name);
    return value.isEmpty() ? QDir::cleanPath(homeDirectory() + QLatin1Char('/') + homeRelativeDefault)
                           : value;
}

QString join(const QString &folder, const QString &name)
{
    // The result is also cleaned, so a ".." in name is folded away as text and can lead above
    // folder.
    return QDir::cleanPath(Paths::joined(folder, name));
}

// The XDG_VIDEOS_DIR line of user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/Videos".
QString videosFromUserDirsFile()
{
    QByteArray text;
    try {
        // The read is limited to 64 KiB, and a file that cannot be read counts as one without the
        // setting, so moviesDirectory() moves on to its default.
        text = BoundedFile::read(join(configHome(), QStringLiteral("user-dirs.dirs")), 64 * BoundedFile::kibibyte);
    } catch (const FileSystemError &) {
        return {};
    }
    for (const QByteArray &bytes : text.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (!line.startsWith(QLatin1String("XDG_VIDEOS_DIR=")))
            continue;
        QString value = line.mid(int(qstrlen("XDG_VIDEOS_DIR=")));
        // The size check keeps a lone quote character, which both starts and ends with a quote,
        // from being taken as a quoted value.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // Only a leading $HOME is expanded. With the home folder "/home/u", "$HOME/Videos" loses
        // its first 5 characters and becomes "/home/u/Videos".
        if (value.startsWith(QLatin1String("$HOME")))
            value = homeDirectory() + value.mid(5);
        // A value that is still relative is passed over and the search goes on, so the first line
        // with an absolute path wins.
        if (QDir::isAbsolutePath(value))
            return QDir::cleanPath(value);
    }
    return {};
}

// The nearest ancestor named "Contents" of the bundle-shaped tree.
QString findContents(const QString &startFolder)
{
    // From "/opt/app/Contents/MacOS" the first step up finds "/opt/app/Contents". The start folder
    // itself is tested too.
    QString folder = QDir::cleanPath(startFolder);
    while (!folder.isEmpty() && folder != QLatin1String("/")) {
        if (QFileInfo(folder).fileName() == QLatin1String("Contents"))
            return folder;
        const QString parent = QFileInfo(folder).path();
        // A relative path ends at ".", which is its own parent; without this test the loop would
        // never finish.
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

QString inContents(const QString &relative)
{
    const QString contents = bundleContentsDirectory();
    // The empty case must be caught before joining: an empty folder joined with "MacOS" would give
    // "/MacOS", a real place at the root.
    return contents.isEmpty() ? QString() : join(contents, relative);
}

} // namespace

QString environmentPath(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A relative value would change its meaning with the current folder, so it is treated as if
    // the variable were not set.
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return {};
    return QDir::cleanPath(value);
}

QString homeDirectory()
{
    const QString home = environmentPath("HOME");
    if (!home.isEmpty())
        return home;
    // The user database is asked only when HOME is of no use, and "/" is the last resort, so
    // callers always have a folder to build on.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir));
    return QStringLiteral("/");
}

QString dataHome() { return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString configHome() { return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString cacheHome() { return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")); }
QString stateHome() { return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")); }
QString runtimeDirectory() { return environmentPath("XDG_RUNTIME_DIR"); }

QString applicationSupportDirectory() { return dataHome(); }
QString quorvelSupportDirectory() { return join(applicationSupportDirectory(), kQuorvel); }
QString cachesDirectory() { return cacheHome(); }
QString quorvelCachesDirectory() { return join(cachesDirectory(), kQuorvel); }
QString defaultsDirectory() { return join(configHome(), kQuorvel); }

QString appGroupContainerDirectory(const QString &groupIdentifier)
{
    return join(applicationSupportDirectory(), QStringLiteral("Group Containers/") + groupIdentifier);
}

QString moviesDirectory()
{
    // The environment comes first, then the user's settings file, then "Videos" below the home
    // folder.
    if (const QString fromEnvironment = environmentPath("XDG_VIDEOS_DIR"); !fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const QString fromFile = videosFromUserDirsFile(); !fromFile.isEmpty())
        return fromFile;
    return join(homeDirectory(), QStringLiteral("Videos"));
}

QString temporaryDirectory()
{
    const QString tmp = environmentPath("TMPDIR");
    return tmp.isEmpty() ? QStringLiteral("/tmp") : tmp;
}

QString fromMacHomeRelativePath(const QString &relativePath)
{
    // The roots are kept as functions so that only the matching one is worked out;
    // moviesDirectory(), for one, may have to read a file.
    struct Mapping { QString prefix; QString (*root)(); };
    const Mapping mappings[] = {
        {QStringLiteral("Library/Application Support"), &applicationSupportDirectory},
        {QStringLiteral("Library/Caches"), &cachesDirectory},
        {QStringLiteral("Library/Preferences"), &defaultsDirectory},
        {QStringLiteral("Library/Group Containers"),
         [] { return join(applicationSupportDirectory(), QStringLiteral("Group Containers")); }},
        {QStringLiteral("Movies"), &moviesDirectory},
    };
    const QString cleaned = QDir::cleanPath(relativePath);
    for (const Mapping &mapping : mappings) {
        if (cleaned == mapping.prefix)
            return mapping.root();
        // The slash is part of the comparison, so "Library/CachesOld" does not match
        // "Library/Caches". For "Library/Caches/x" the prefix has 14 characters and the rest
        // starts at 15, giving x below the caches folder.
        if (cleaned.startsWith(mapping.prefix + QLatin1Char('/')))
            return join(mapping.root(), cleaned.mid(mapping.prefix.size() + 1));
    }
    // A path that matches no prefix keeps its layout below the home folder.
    return join(homeDirectory(), cleaned);
}

QString executablePath()
{
    // The kernel's link names the running program whatever argv[0] says, and it works before a
    // QCoreApplication exists. The fallback needs that object, hence the test for it.
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!link.isEmpty())
        return link;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString bundleContentsDirectory(const QString &executable)
{
    if (executable.isEmpty())
        return {};
    // The search starts at the folder that holds the executable, so an executable that is itself
    // named "Contents" does not count.
    return findContents(QFileInfo(executable).path());
}

QString bundleContentsDirectory() { return bundleContentsDirectory(executablePath()); }

QString bundleDirectory()
{
    const QString contents = bundleContentsDirectory();
    return contents.isEmpty() ? QString() : QFileInfo(contents).path();
}

QString bundleMacOSDirectory() { return inContents(QStringLiteral("MacOS")); }

QString appResourcesDirectoryOverride()
{
    // A value of nothing but white space counts as unset. Unlike environmentPath(), this accepts a
    // relative path and keeps it relative.
    const QString value = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("QUORVEL_APP_RESOURCES_DIR"));
    return value.isEmpty() ? value : QDir::cleanPath(value);
}

QString bundleResourcesDirectory()
{
    // The override is looked at first, so resources can be found even when the program does not
    // run from a bundle.
    if (const QString overridden = appResourcesDirectoryOverride(); !overridden.isEmpty())
        return overridden;
    return inContents(QStringLiteral("Resources"));
}

QString bundleLaunchServicesDirectory() { return inContents(QStringLiteral("Library/LaunchServices")); }
QString bundlePlugInsDirectory() { return inContents(QStringLiteral("PlugIns")); }

} // namespace quorvel::PlatformPaths
