/*
 * Settles what the process does before it serves anything: the launch mode comes from the
 * arguments, and the environment from where the executable lies. The path steps form a chain, from
 * executable to Contents folder to resources folder, and each has a fallback, so the environment
 * is set even when the expected layout is not found. The log observer is independent of that
 * chain.
 */
#include "final-cut-agent/broker/BrokerStartup.h"

#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/PlatformPaths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

namespace {

const QString runtimeLogCategory = QStringLiteral("QuorvelCommandPostRuntime");

// The index of the first whole-argument match, or -1.
qsizetype flagIndex(const QStringList &arguments, const char *flag)
{
    return arguments.indexOf(QString::fromLatin1(flag));
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

BrokerLaunchMode brokerLaunchMode(const QStringList &arguments)
{
    using Kind = BrokerLaunchMode::Kind;
    // Tested before the table, so it wins over the other flags wherever it stands in the
    // arguments.
    if (flagIndex(arguments, "--commandpost-runtime-selftest") >= 0)
        return {Kind::runtimeSelfTest, {}, {}};
    // The table's order, not the command line's, decides between several flags. argumentCount is
    // how many values must follow the flag.
    const struct {
        const char *flag;
        Kind kind;
        int argumentCount;
    } taskFlags[] = {
        {"--fcp-selftest", Kind::viewSelfTest, 1},
        {"--fcp-selftest-intents", Kind::intentSelfTest, 1},
        {"--fcp-selftest-library", Kind::librarySelfTest, 2},
    };
    for (const auto &entry : taskFlags) {
        const qsizetype index = flagIndex(arguments, entry.flag);
        // The last value needed must still lie inside the list. With the library flag at index 0
        // and one value after it, 0 + 2 >= 2 skips the flag; with two values, 0 + 2 >= 3 is false
        // and both are taken.
        if (index < 0 || index + entry.argumentCount >= arguments.size())
            continue;
        BrokerLaunchMode mode{entry.kind, arguments.at(index + 1), {}};
        if (entry.argumentCount == 2)
            mode.libraryPath = arguments.at(index + 2);
        return mode;
    }
    return {};
}

QString brokerExecutablePath()
{
    const QString path = PlatformPaths::executablePath();
    // canonicalFilePath is empty for a path that does not exist; the cleaned path is then returned
    // with its links unresolved.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

QString brokerContentsDirectory(const QString &executablePath)
{
    if (QString contents = PlatformPaths::bundleContentsDirectory(executablePath); !contents.isEmpty())
        return contents;
    // absolutePath already drops the file name, so two more steps up make three: /a/b/c/tool gives
    // /a.
    return QDir::cleanPath(QFileInfo(executablePath).absolutePath() + QStringLiteral("/../.."));
}

QString appResourcesDirectory(const QString &contentsDirectory)
{
    const QStringList candidates{
        contentsDirectory + QStringLiteral("/Resources"),
        contentsDirectory + QStringLiteral("/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/Resources"),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate + QStringLiteral("/OpenCodeTools/propose_fcpxml_project.js")))
            return candidate;
    }
    // Neither folder holds the marker script, so this path may not exist; callers still get a
    // non-empty one.
    return candidates.first();
}

void configureBrokerEnvironment()
{
    configureBrokerEnvironment(brokerContentsDirectory(brokerExecutablePath()));
}

void configureBrokerEnvironment(const QString &contentsDirectory)
{
    const QString resources = appResourcesDirectory(contentsDirectory);
    qputenv("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    qputenv("QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(resources));
    const QString cli = resources + QStringLiteral("/QuorvelCLI/quorvel");
    // When the tool is not there, the variable is left as it was, so a value inherited from the
    // parent process stays in force.
    if (isExecutableFile(cli))
        qputenv("QUORVEL_CLI", QFile::encodeName(cli));
}

void logAutomationRuntimeStarts()
{
    QuorvelCommandPostRuntimeCoordinator::shared().setStartObserver([](const QVariantMap *report, const QString *failure) {
        // A null report means that the start failed; failure is then dereferenced, so it must be
        // set whenever report is not.
        if (report) {
            const QString text =
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*report)).toJson(QJsonDocument::Compact));
            LogSink::info(runtimeLogCategory, QStringLiteral("Started in broker process: ") + text);
        } else {
            LogSink::warning(runtimeLogCategory, QStringLiteral("UNAVAILABLE: ") + *failure);
        }
    });
}

} // namespace quorvel
