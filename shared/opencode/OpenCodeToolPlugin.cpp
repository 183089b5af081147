/*
 * Puts the plugin package that came with an OpenCode install into a workspace, so that the server
 * need not download it. deploy() looks for a complete package; without one it logs a warning and
 * returns, otherwise it gives the file work to a blocking executor and logs the outcome. That work
 * fills two folders: one gets the whole package unless the same one is there, the other gets just
 * the manifest and lock files, at every deployment. Apart from this, failureText() turns one known
 * error of the agent into a plain message.
 */
#include "shared/opencode/OpenCodeToolPlugin.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace quorvel::OpenCodeToolPlugin {

namespace {

const QString missingPackage = QStringLiteral(
    "The Final Cut tools need the registry: OpenCode's plugin package is not installed beside OpenCode (open Quorvel to "
    "install it for offline use).");

const QString lockFile = QStringLiteral("package-lock.json");
const QString hiddenLockFile = QStringLiteral("node_modules/.package-lock.json");
const QString pluginManifest = QStringLiteral("node_modules/@opencode-ai/plugin/package.json");

// A file that is missing or cannot be opened gives an empty array, so a workspace without a lock
// file does not match a package whose lock file has content.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void replaceFile(const QString &source, const QString &destination)
{
    FileOps::removeItem(destination, true);
    FileOps::copyItem(source, destination);
}

// The package's files in `folder`: node_modules copied beside the old one and then put in its
// place, so that a copy cut short leaves no half package where OpenCode looks.
void copyPackage(const QString &package, const QString &folder)
{
    const QString modules = QDir(folder).filePath(QStringLiteral("node_modules"));
    // The random part, 32 hexadecimal digits, keeps two copies made at once from sharing a staging
    // folder. As a sibling of node_modules it can be moved into place within one parent folder.
    const QString staged = modules + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
    FileOps::copyItem(QDir(package).filePath(QStringLiteral("node_modules")), staged);
    FileOps::removeItem(modules, true);
    FileOps::moveItemNoReplace(staged, modules);
    replaceFile(QDir(package).filePath(QStringLiteral("package.json")), QDir(folder).filePath(QStringLiteral("package.json")));
    // The lock file comes last because deployBlocking() compares it to decide whether to copy. If
    // the package's lock has changed, a copy that stops before this line leaves one that does not
    // match, and the next deployment copies again.
    replaceFile(QDir(package).filePath(lockFile), QDir(folder).filePath(lockFile));
}

// Returns what was done, for the log; throws the one-line failure.
QString deployBlocking(const QString &package, const QString &workspace, const QString &configFolder)
{
    try {
        // Real folders of the workspace: a link an agent planted in the way is replaced, so
        // nothing copied lands outside it.
        const QString local = OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode"),
                                                                               QStringLiteral("OpenCode folder"));
        // Makes the folder down to node_modules, which the hidden lock file needs, and then steps
        // back up one level. With the workspace /w and the configuration folder /w/cfg, the
        // relative path is cfg/opencode/node_modules and the result is /w/cfg/opencode.
        const QString global = QDir::cleanPath(OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(
                                                   workspace,
                                                   QDir(workspace).relativeFilePath(
                                                       QDir(configFolder).filePath(QStringLiteral("opencode/node_modules"))),
                                                   QStringLiteral("OpenCode configuration folder"))
                                               + QStringLiteral("/.."));
        QString done;
        const QByteArray lock = contents(QDir(package).filePath(lockFile));
        // Both tests are needed: the lock file lies outside node_modules and would still match
        // after that folder was deleted.
        if (contents(QDir(local).filePath(lockFile)) == lock && QFileInfo(QDir(local).filePath(pluginManifest)).isFile()) {
            done = QStringLiteral("already in the workspace");
        } else {
            copyPackage(package, local);
            done = QStringLiteral("copied into the workspace");
        }
        // Done even when the package was already in the workspace, since this folder is not
        // covered by the comparison above.
        for (const QString &name : {QStringLiteral("package.json"), lockFile, hiddenLockFile})
            replaceFile(QDir(package).filePath(name), QDir(global).filePath(name));
        return done;
    } catch (const OpenCodeError &) {
        // Passed on with its own text; other exceptions get the explaining prefix below.
        throw;
    } catch (const std::exception &error) {
        throw OpenCodeError::configurationError(QStringLiteral("The Final Cut tools could not be set up in the workspace: ")
                                                + QString::fromUtf8(error.what()));
    }
}

} // namespace

const QString fetchingStatus =
    QStringLiteral("Downloading the Final Cut tools for this workspace: this first turn needs an internet connection.");
const QString unreachableFailure = QStringLiteral(
    "The Final Cut tools could not be downloaded: connect to the internet, or open Quorvel to finish installing them, then "
    "try again.");

std::optional<QString> failureText(const QString &agentError)
{
    // A substring test, so the stack trace around the message does not matter.
    if (!agentError.contains(QLatin1String("Cannot find module '@opencode-ai/plugin'")))
        return std::nullopt;
    return unreachableFailure;
}

std::optional<QString> bundledPackage()
{
    for (const QString &root : OpenCodeAuthService::managedAndPackagedInstallRoots()) {
        const QString package = QDir(root).filePath(QStringLiteral("opencode-plugin"));
        // The manifest and both lock files must be there, as the deployment copies them; an
        // install that lacks one is passed over and the next root is tried.
        if (QFileInfo(QDir(package).filePath(pluginManifest)).isFile() && QFileInfo(QDir(package).filePath(lockFile)).isFile()
            && QFileInfo(QDir(package).filePath(hiddenLockFile)).isFile())
            return package;
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<> deploy(QString workspace, QString configFolder, OpenCodeLog log)
{
    const std::optional<QString> package = bundledPackage();
    if (!package) {
        // An install made before the package came with OpenCode: the server still fetches it
        // itself when the registry answers, so the turn goes on, and the log says why it may not.
        log(QStringLiteral("[OpenCodeManager] ⚠️ ") + missingPackage);
        co_return;
    }
    auto copying = BlockingExecutor::shared().runBlocking(
        [package = *package, workspace, configFolder] { return deployBlocking(package, workspace, configFolder); });
    // A failure of the copy is thrown here, so the success line below is not logged for it.
    const QString done = co_await std::move(copying);
    log(QStringLiteral("[OpenCodeManager] ✅ OpenCode plugin package ") + done + QStringLiteral(": ") + *package);
}

} // namespace quorvel::OpenCodeToolPlugin
