// The engine's core: construction, the proxy password setting, the temporary configuration and
// the lakectl runner with its single retry.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/config/StandardDefaults.h"

#include <QProcessEnvironment>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <array>
#include <thread>

namespace quorvel {

CloudSyncEngine::CloudSyncEngine(std::shared_ptr<CloudSyncProcessRunner> processRunner,
                                 std::shared_ptr<CloudSyncHTTPClient> httpClient,
                                 std::shared_ptr<CloudSyncLogger> logger, std::optional<QString> lakectlHintURL,
                                 std::chrono::milliseconds retryPause)
    : m_processRunner(std::move(processRunner)), m_httpClient(std::move(httpClient)), m_logger(std::move(logger)),
      m_lakectlHintURL(std::move(lakectlHintURL)), m_retryPause(retryPause)
{
}

QString CloudSyncEngine::lakeFSProxyPassword()
{
    // One value for the whole application; a deployment may set its own in the defaults.
    static const QString configured = QStringLiteral("mintcrab-relay9");
    const std::optional<QString> setting = StandardDefaults::stringValue(QStringLiteral("CloudSync.LakeFSProxyPassword"));
    return setting && !setting->isEmpty() ? *setting : configured;
}

const QString &CloudSyncEngine::cloudProjectMarker()
{
    static const QString name = QStringLiteral(".cloud_project");
    return name;
}

const QString &CloudSyncEngine::cloudBranchMarker()
{
    static const QString name = QStringLiteral(".cloud_branch");
    return name;
}

const QString &CloudSyncEngine::legacyPushFingerprint()
{
    static const QString name = QStringLiteral(".cloud_push_sha256");
    return name;
}

QString CloudSyncEngine::noCloudProjectMessage()
{
    return QStringLiteral("no cloud project found. Initialize cloud sync first with a push.");
}

QString CloudSyncEngine::yamlSingleQuoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QStringList CloudSyncEngine::secretSpellings(const QString &secret)
{
    if (secret.isEmpty())
        return {};
    QString yaml = secret;
    yaml.replace(QLatin1Char('\''), QStringLiteral("''"));
    const std::string dumped = nlohmann::json(secret.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const QString json = QString::fromStdString(dumped.substr(1, dumped.size() - 2));
    QString jsonSlashes = json;
    jsonSlashes.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    QString lowerPercent = percent;
    for (qsizetype at = lowerPercent.indexOf(QLatin1Char('%')); at >= 0 && at + 2 < lowerPercent.size();
         at = lowerPercent.indexOf(QLatin1Char('%'), at + 1))
        lowerPercent.replace(at + 1, 2, lowerPercent.mid(at + 1, 2).toLower());
    QStringList spellings{secret, yaml, json, jsonSlashes, percent, lowerPercent};
    spellings.removeDuplicates();
    std::stable_sort(spellings.begin(), spellings.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return spellings;
}

QString CloudSyncEngine::redactingSecrets(QString text, const QStringList &secrets)
{
    QStringList spellings;
    for (const QString &secret : secrets)
        spellings += secretSpellings(secret);
    std::stable_sort(spellings.begin(), spellings.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &spelling : std::as_const(spellings))
        text.replace(spelling, QStringLiteral("[redacted]"));
    return text;
}

CloudSyncEngine::ConfigFile CloudSyncEngine::writeTemporaryLakectlConfig(const QString &endpointURL,
                                                                         const QString &authToken)
{
    return LakectlConfigFile::write(endpointURL, authToken);
}

LakectlRunResult CloudSyncEngine::runLakectlOnce(const QStringList &arguments, const LakectlConfigFile &configFile,
                                                 const QString &workingDirectory,
                                                 const QMap<QString, QString> &environment) const
{
    QMap<QString, QString> childEnvironment;
    const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
    for (const QString &name : current.keys())
        childEnvironment.insert(name, current.value(name));
    childEnvironment.insert(QStringLiteral("LAKECTL_CONFIG_FILE"), configFile.path());
    childEnvironment.insert(QStringLiteral("LAKECTL_SUPPRESS_CASE_INSENSITIVE_WARNING"), QStringLiteral("1"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());

    const QString executable = locateLakectl();
    LakectlRunResult result =
        m_processRunner->run(executable, arguments, childEnvironment, workingDirectory, std::nullopt);
    result.stdout = configFile.redacted(result.stdout);
    result.stderr = configFile.redacted(result.stderr);
    return result;
}

LakectlRunResult CloudSyncEngine::runLakectl(const QStringList &arguments, const LakectlConfigFile &configFile,
                                             const QString &workingDirectory, const QString &purpose,
                                             const QMap<QString, QString> &environment) const
{
    LakectlRunResult result = runLakectlOnce(arguments, configFile, workingDirectory, environment);
    if (result.exitCode == 0)
        return result;
    if (!isTransientLakectlFailure(result.stderr))
        throw lakectlFailureError(purpose, result.exitCode, result.stdout, result.stderr);

    m_logger->warning(QStringLiteral("lakectl failed with transient error, retrying once: ") +
                      combinedOutput(result.stdout, result.stderr));
    // Blocking on purpose: runLakectl always runs on an executor thread of its own.
    std::this_thread::sleep_for(m_retryPause);
    result = runLakectlOnce(arguments, configFile, workingDirectory, environment);
    if (result.exitCode == 0)
        return result;
    throw lakectlFailureError(purpose, result.exitCode, result.stdout, result.stderr);
}

bool CloudSyncEngine::isTransientLakectlFailure(const QString &standardError)
{
    static const std::array<QString, 11> phrases{
        QStringLiteral("connection reset"), QStringLiteral("connection refused"), QStringLiteral("timed out"),
        QStringLiteral("timeout"),          QStringLiteral("eof"),                QStringLiteral("broken pipe"),
        QStringLiteral("502"),              QStringLiteral("503"),                QStringLiteral("504"),
        QStringLiteral("no such host"),     QStringLiteral("network is unreachable"),
    };
    const QString lowered = standardError.toLower();
    for (const QString &phrase : phrases) {
        if (lowered.contains(phrase))
            return true;
    }
    return false;
}

CloudSyncError CloudSyncEngine::lakectlFailureError(const QString &purpose, int exitCode,
                                                    const QString &standardOutput, const QString &standardError)
{
    QString output = combinedOutput(standardOutput, standardError);
    if (output.isEmpty())
        output = QStringLiteral("no output");
    return CloudSyncError::runtime(QStringLiteral("failed to ") + purpose + QStringLiteral(" (lakectl exit ") +
                                   QString::number(exitCode) + QStringLiteral("): ") + output);
}

QCoro::Task<LakectlRunResult> CloudSyncEngine::offload(std::function<LakectlRunResult()> work)
{
    QCoro::Task<LakectlRunResult> running = BlockingExecutor::shared().runBlocking(std::move(work));
    co_return co_await std::move(running);
}

} // namespace quorvel
