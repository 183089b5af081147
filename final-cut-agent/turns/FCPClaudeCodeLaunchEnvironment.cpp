/*
 * Builds a child's environment in layers, where a later layer overrides an earlier one: the
 * inherited variables, a search path grown from the back, the workspace's Python settings, the
 * media tool settings and last the turn's own variables. PATH is extended by prepending, so the
 * folder added last is searched first. The result is a plain map, and the print runtime may still
 * lay further variables over it.
 */
#include "final-cut-agent/turns/FCPClaudeCodeLaunchEnvironment.h"

#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/MediaToolEnvironment.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"

#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// An empty PATH yields the folder alone; a trailing colon would add an empty entry, which Unix
// searches as the current directory.
void prepend(QMap<QString, QString> &environment, const QString &folder)
{
    const QString current = environment.value(QStringLiteral("PATH"));
    environment.insert(QStringLiteral("PATH"), current.isEmpty() ? folder : folder + QLatin1Char(':') + current);
}

// Asks the user database before PlatformPaths, and falls back only when the account has no entry
// or an empty home.
QString userDatabaseHome()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return PlatformPaths::homeDirectory();
}

void logWarning(const QString &warning)
{
    LoggingService::warn(QStringLiteral("FCPClaudeCodeLaunchEnvironment"),
                         QStringLiteral("[FCPClaudeCodeLaunchEnvironment] WARNING: ") + warning);
}

} // namespace

QMap<QString, QString> FCPClaudeCodeLaunchEnvironment::environment() const
{
    QMap<QString, QString> environment;
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString &key : inherited.keys())
        environment.insert(key, inherited.value(key));

    const QString inheritedPath = inherited.contains(QStringLiteral("PATH")) ? inherited.value(QStringLiteral("PATH"))
                                                                             : QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
    environment.insert(QStringLiteral("PATH"), inheritedPath);
    // Listed from last to first choice: after the loop PATH reads
    // /opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin and then the inherited
    // folders. Folders already inherited simply appear twice.
    for (const char *folder : {"/sbin", "/usr/sbin", "/bin", "/usr/bin", "/usr/local/bin", "/opt/homebrew/bin"})
        prepend(environment, QString::fromLatin1(folder));
    prepend(environment, userDatabaseHome() + QStringLiteral("/.local/bin"));

    if (const auto node = FCPClaudeCodeWorkspacePreparer::nodeBinDirectory()) {
        prepend(environment, *node);
        environment.insert(QStringLiteral("QUORVEL_NODE"), *node + QStringLiteral("/node"));
    }
    if (const auto cli = FCPClaudeCodeWorkspacePreparer::resolveCLIPath())
        environment.insert(QStringLiteral("QUORVEL_CLI"), *cli);

    const QString workspace = Paths::standardized(workspacePath);
    const WorkspacePython::Environment python = WorkspacePython::workspacePythonEnvironment(workspace);
    for (auto it = python.environment.constBegin(); it != python.environment.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    // Walked backwards so that prepending keeps the given order: entries a, b end up as a:b:PATH.
    for (auto it = python.pathEntries.crbegin(); it != python.pathEntries.crend(); ++it)
        prepend(environment, *it);
    if (python.warning)
        logWarning(*python.warning);

    const MediaToolEnvironment media = mediaToolEnvironment();
    for (auto it = media.environment.constBegin(); it != media.environment.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    // Removal follows the inserts, so a key listed here disappears even if the inherited or Python
    // settings supplied it.
    for (const QString &key : media.unsetKeys)
        environment.remove(key);
    for (const QString &folder : media.pathEntries)
        prepend(environment, folder);
    for (const QString &warning : media.warnings)
        logWarning(warning);

    // Set after all tool settings so that these values win, also over those inherited from a
    // parent that was itself started for another workspace.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("QUORVEL_FINAL_CUT_AGENT_BROKER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUORVEL_PROJECT_DIR"), workspace);
    environment.insert(QStringLiteral("QUORVEL_WORKSPACE_PATH"), workspace);
    environment.insert(QStringLiteral("QUORVEL_SKILLS_DIR"), workspace + QStringLiteral("/.quorvel/skills"));
    environment.insert(QStringLiteral("QUORVEL_REMOTION_DIR"), workspace + QStringLiteral("/.quorvel/remotion"));
    environment.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://localhost:") + QString::number(localAPIPort));
    environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), localAPISecret);
    environment.insert(QStringLiteral("QUORVEL_BACKEND_URL"), backendURL.toString(QUrl::FullyEncoded));
    environment.insert(QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), draftSessionID);
    environment.insert(QStringLiteral("CLAUDE_CODE_DISABLE_BACKGROUND_TASKS"), QStringLiteral("1"));
    return environment;
}

} // namespace quorvel
