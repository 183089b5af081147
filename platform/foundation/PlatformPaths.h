#pragma once

#include <QString>

// The folders of this system on Linux, following the XDG base-directory conventions in place of
// macOS's user-domain folders. Every root is read from the environment at call time, so tests
// and child processes can move each of them; nothing is cached.
//
//   macOS                                   here
//   ~/Library/Application Support           $XDG_DATA_HOME              (~/.local/share)
//   ~/Library/Application Support/Quorvel   $XDG_DATA_HOME/Quorvel
//   ~/Library/Caches                        $XDG_CACHE_HOME             (~/.cache)
//   ~/Library/Preferences (defaults)        $XDG_CONFIG_HOME/Quorvel    (~/.config/Quorvel)
//   ~/Library/Group Containers/<group>      $XDG_DATA_HOME/Group Containers/<group>
//   ~/Movies                                the XDG videos folder       (~/Videos)
//   the temporary folder                    $TMPDIR                     (/tmp)
namespace quorvel::PlatformPaths {

// The cleaned path in the environment variable, or an empty string when it is unset, empty or
// relative: the rule by which every folder here is taken from the environment.
QString environmentPath(const char *name);

// The user's home: $HOME when set, else the password database's entry.
QString homeDirectory();

// XDG base folders; an unset, empty or relative variable falls back to the XDG default.
QString dataHome();
QString configHome();
QString cacheHome();
QString stateHome();
// $XDG_RUNTIME_DIR, or an empty string when the session has none.
QString runtimeDirectory();

// The user-domain Application Support folder and the application's own "Quorvel" folder in it.
QString applicationSupportDirectory();
QString quorvelSupportDirectory();
// The user's Caches folder and "Quorvel" in it.
QString cachesDirectory();
QString quorvelCachesDirectory();
// Where the user-defaults domains live, one JSON file per domain.
QString defaultsDirectory();
// The container shared by the processes of one app group.
QString appGroupContainerDirectory(const QString &groupIdentifier);
// The user's Movies folder: $XDG_VIDEOS_DIR, else the user-dirs.dirs entry, else ~/Videos.
QString moviesDirectory();
// The system temporary folder ($TMPDIR, else /tmp). Scratch files belong in the private
// per-user root of Paths::privateTemporaryRoot(), not directly here.
QString temporaryDirectory();

// Maps a path relative to the macOS home folder ("Library/Application Support/Quorvel/x",
// "Library/Caches/Quorvel", "Movies/a.mov") to its folder here; other paths stay below home.
QString fromMacHomeRelativePath(const QString &relativePath);

// ---- The bundle-shaped application folder ------------------------------------------------
// Deliverables run from a tree shaped like "Quorvel.app/Contents/{MacOS,Resources,
// Library/LaunchServices,PlugIns}". The "Contents" folder is the nearest ancestor of the
// executable's folder with that name; an empty string means the process is not in a bundle.

// The running executable (/proc/self/exe, falling back to QCoreApplication's path).
QString executablePath();
QString bundleContentsDirectory();
QString bundleContentsDirectory(const QString &executablePath);
// The ".app" (or ".appex") folder holding "Contents".
QString bundleDirectory();
QString bundleMacOSDirectory();
// The resources folder that the background agent names for its children in
// $QUORVEL_APP_RESOURCES_DIR: the value with white space and line breaks trimmed from both ends,
// or an empty string when it is unset or blank. Whether the folder exists is not checked.
QString appResourcesDirectoryOverride();
// appResourcesDirectoryOverride() when there is one, else Contents/Resources.
QString bundleResourcesDirectory();
QString bundleLaunchServicesDirectory();
QString bundlePlugInsDirectory();

} // namespace quorvel::PlatformPaths
