/*
 * Talks to an external launcher over HTTP and prepares what a launch needs: a spawn policy from
 * the environment, a random password and the runtime bridge file. externalLauncherConfiguration()
 * gives the checked address and token that the launch and stop calls take; both go through
 * postToLauncher(), which hands back status and body and leaves their meaning to the caller. A
 * failed launch throws, while a failed stop becomes a diagnostics line. stopRequestWhenEnded()
 * builds the stop request as raw bytes instead, for a sender without Qt's network classes.
 */
#include "shared/opencode/OpenCodeLaunchSupport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/ReplyFinished.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <sys/random.h>

namespace quorvel {

namespace {

QString trimmedEnvironment(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

QString utf8OrEmpty(const QByteArray &bytes)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

struct LauncherReply {
    // -1 marks a reply without an HTTP status, which a launch reports as a non-HTTP response and a
    // stop shows as status=-1.
    int status = -1;
    QByteArray body;
};

// The launcher's answer to a launch; other keys are ignored.
struct ExternalOpenCodeLaunchResponse {
    qint32 pid = 0;

    template <class C> void code(C &c) { c.required("pid", pid); }
};

// The URL's scheme and host as written, letter case kept: QUrl lowers both, and the launcher
// must be named exactly "http" and "127.0.0.1" or "localhost".
std::pair<QString, QString> schemeAndHostAsWritten(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return {};
    const QString scheme = text.left(colon);
    if (text.mid(colon + 1, 2) != QLatin1String("//"))
        return {scheme, QString()};
    QString authority = text.mid(colon + 3);
    for (const QChar end : {u'/', u'?', u'#'}) {
        if (const qsizetype at = authority.indexOf(end); at >= 0)
            authority.truncate(at);
    }
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    // An IPv6 host has colons of its own, so it is taken from between the brackets before the port
    // is looked for: "[::1]:80" gives "::1".
    if (authority.startsWith(u'['))
        return {scheme, authority.mid(1, authority.indexOf(u']') - 1)};
    const qsizetype port = authority.lastIndexOf(u':');
    return {scheme, port >= 0 ? authority.left(port) : authority};
}

// One POST to the launcher; a transport failure throws the transport's own error, unchanged.
QCoro::Task<LauncherReply> postToLauncher(ExternalOpenCodeLauncherConfig config, QString route, QByteArray body)
{
    // The coroutine resumes inside the reply's signal: the reply, then the manager, go from the
    // event loop.
    const OwnedNetwork network;
    QNetworkRequest request(appendingPathComponent(config.url, route));
    request.setTransferTimeout(60'000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Quorvel-Launcher-Token", config.token.toUtf8());
    OwnedReply reply(network->post(request, body));
    co_await ReplyFinished(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error such as 500 also sets the reply's error(), but it has a status and is returned
    // with its body; only a reply with no status at all can throw here.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkTransferError(int(reply->error()), reply->errorString());
        co_return LauncherReply{};
    }
    co_return LauncherReply{status.toInt(), reply->readAll()};
}

} // namespace

QByteArray ExternalOpenCodeLaunchRequest::encoded() const
{
    // Starting from an empty object and an empty array keeps "env" as {} and "argv" as [] when
    // there is nothing to add; a default json value would be written as null.
    nlohmann::json environment = nlohmann::json::object();
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        environment[it.key().toStdString()] = it.value().toStdString();
    nlohmann::json arguments = nlohmann::json::array();
    for (const QString &argument : argv)
        arguments.push_back(argument.toStdString());
    const nlohmann::json object = {{"argv", arguments},
                                   {"cwd", cwd.toStdString()},
                                   {"env", environment},
                                   {"stdout_path", stdoutPath.toStdString()},
                                   {"stderr_path", stderrPath.toStdString()}};
    return QByteArray::fromStdString(object.dump());
}

namespace OpenCodeLaunchSupport {

std::optional<ExternalOpenCodeLauncherConfig> externalLauncherConfiguration(const OpenCodeLog &log)
{
    // Outside the agent broker, or with a missing, blank or invalid setting, the result is nullopt
    // without a log line; only a scheme or host that is not accepted gets one.
    if (!OpenCodeAuthService::isFinalCutAgentBroker())
        return std::nullopt;
    const QString urlText = trimmedEnvironment("QUORVEL_OPENCODE_LAUNCHER_URL");
    const QUrl url(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString token = trimmedEnvironment("QUORVEL_OPENCODE_LAUNCHER_TOKEN");
    if (token.isEmpty())
        return std::nullopt;
    const auto [scheme, host] = schemeAndHostAsWritten(urlText);
    if (scheme != QLatin1String("http") || (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))) {
        log(QStringLiteral("[OpenCodeManager] Ignoring non-loopback QUORVEL_OPENCODE_LAUNCHER_URL=") + urlText);
        return std::nullopt;
    }
    return ExternalOpenCodeLauncherConfig{url, token};
}

QCoro::Task<qint32> launchThroughExternalLauncher(ExternalOpenCodeLauncherConfig config, ExternalOpenCodeLaunchRequest request)
{
    QCoro::Task<LauncherReply> posting = postToLauncher(config, QStringLiteral("launch"), request.encoded());
    const LauncherReply reply = co_await std::move(posting);
    // Tested before the range check, which would otherwise report the -1 of a missing status as an
    // HTTP status.
    if (reply.status < 0)
        throw OpenCodeError::spawnFailed(QStringLiteral("external OpenCode launcher returned a non-HTTP response"));
    if (reply.status < 200 || reply.status > 299)
        throw OpenCodeError::spawnFailed(QStringLiteral("external OpenCode launcher returned HTTP %1: ").arg(reply.status)
                                         + utf8OrEmpty(reply.body));
    // A reply that does not decode fails the launch with the decoding error itself.
    const qint32 pid = coding::decodeJson<ExternalOpenCodeLaunchResponse>(reply.body).pid;
    // A process id is positive; zero and negative values name process groups in calls such as
    // kill(), so they must not reach the caller as the server's pid.
    if (pid <= 0)
        throw OpenCodeError::spawnFailed(QStringLiteral("external OpenCode launcher returned an invalid pid: %1").arg(pid));
    co_return pid;
}

QCoro::Task<QString> stopThroughExternalLauncher(ExternalOpenCodeLauncherConfig config, qint32 pid)
{
    // Shared by the outcome lines: pid 42 gives "process.external_launcher.stop pid=42
    // response=..." on a 2xx status and "process.external_launcher.stop_error pid=42 status=500"
    // on a 500.
    const QString prefix = QStringLiteral(" pid=%1").arg(pid);
    try {
        const QByteArray body = QByteArray::fromStdString(nlohmann::json{{"pid", pid}}.dump());
        QCoro::Task<LauncherReply> posting = postToLauncher(config, QStringLiteral("stop"), body);
        const LauncherReply reply = co_await std::move(posting);
        if (reply.status >= 200 && reply.status <= 299)
            co_return QStringLiteral("process.external_launcher.stop") + prefix + QStringLiteral(" response=")
                + utf8OrEmpty(reply.body);
        co_return QStringLiteral("process.external_launcher.stop_error") + prefix
            + QStringLiteral(" status=%1").arg(reply.status);
    } catch (const OpenCodeError &error) {
        co_return QStringLiteral("process.external_launcher.stop_error") + prefix + QStringLiteral(" error=")
            + error.description();
    } catch (const std::exception &error) {
        co_return QStringLiteral("process.external_launcher.stop_error") + prefix + QStringLiteral(" error=")
            + QString::fromUtf8(error.what());
    }
}

std::optional<std::pair<quint16, QByteArray>> stopRequestWhenEnded(const ExternalOpenCodeLauncherConfig &config, qint32 pid)
{
    const QByteArray token = config.token.toUtf8();
    // A carriage return or line feed in the token would end its header line early in this
    // hand-built request. The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
    // negative and be taken for control characters.
    for (const char c : token)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    const QUrl target = appendingPathComponent(config.url, QStringLiteral("stop"));
    // The encoded form keeps spaces and non-ASCII characters out of the request line, whose parts
    // are separated by spaces; an empty path must be sent as "/".
    QByteArray path = target.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toUtf8();
    const quint16 port = quint16(target.port(80));
    const QByteArray body = QByteArray::fromStdString(nlohmann::json{{"pid", pid}}.dump());
    // Content-Length counts the bytes of the body, so {"pid":42} is announced as 10. The blank
    // line ends the headers, and Connection: close asks the launcher to end the connection after
    // its answer.
    const QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: " + target.host(QUrl::FullyEncoded).toUtf8() + ':'
        + QByteArray::number(port) + "\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
        + "X-Quorvel-Launcher-Token: " + token + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    return std::pair{port, request};
}

SpawnPolicy chooseSpawnPolicy(const OpenCodeLog &log)
{
    // The flags are given in the order process type, Darwin role, jetsam priority, and each policy
    // after portable adds one to the policy before it. The objects are built once and returned as
    // copies.
    static const SpawnPolicy portable{QStringLiteral("portable")};
    static const SpawnPolicy appProcessType{QStringLiteral("app_process_type"), true};
    static const SpawnPolicy taskpolicyApp{QStringLiteral("taskpolicy_app"), true, true};
    static const SpawnPolicy fullPrivate{QStringLiteral("full_private"), true, true, true};
    const QString requested = trimmedEnvironment("QUORVEL_OPENCODE_SPAWN_POLICY").toLower();
    // A non-blank value settles the choice here, even an unknown one, which becomes portable; the
    // force variable and the defaults are then not looked at.
    if (!requested.isEmpty()) {
        const QStringList portableNames{QStringLiteral("portable"), QStringLiteral("none")};
        const QStringList processTypeNames{QStringLiteral("app_process_type"), QStringLiteral("process_type"),
                                           QStringLiteral("process-type")};
        const QStringList taskpolicyNames{QStringLiteral("taskpolicy_app"), QStringLiteral("taskpolicy"), QStringLiteral("app")};
        const QStringList fullNames{QStringLiteral("full_private"), QStringLiteral("full-private"), QStringLiteral("full")};
        if (portableNames.contains(requested))
            return portable;
        if (processTypeNames.contains(requested))
            return appProcessType;
        if (taskpolicyNames.contains(requested))
            return taskpolicyApp;
        if (fullNames.contains(requested))
            return fullPrivate;
        log(QStringLiteral("[OpenCodeManager] Unknown QUORVEL_OPENCODE_SPAWN_POLICY=") + requested
            + QStringLiteral("; using portable policy"));
        return portable;
    }
    // Only 1, true or yes force the full policy. Other values, 0 and no among them, act like an
    // unset variable and leave the default below.
    const QString forced = trimmedEnvironment("QUORVEL_OPENCODE_FORCE_PRIVATE_SPAWN_ATTRIBUTES").toLower();
    if (forced == QLatin1String("1") || forced == QLatin1String("true") || forced == QLatin1String("yes"))
        return fullPrivate;
    return OpenCodeAuthService::isFinalCutAgentBroker() ? portable : fullPrivate;
}

// The tests are independent, so the number of lines follows the flags: portable logs the one about
// skipping, taskpolicy_app logs two and full_private three.
void reportSpawnAttributes(const SpawnPolicy &policy, const OpenCodeLog &log)
{
    if (policy.setsProcessType)
        log(QStringLiteral("[OpenCodeManager] ⚠️ posix_spawnattr_setprocesstype_np not available — taskpolicy app policy skipped"));
    if (policy.setsDarwinRole)
        log(QStringLiteral("[OpenCodeManager] ⚠️ posix_spawnattr_set_darwin_role_np not available — taskpolicy app role skipped"));
    if (!policy.setsPrivateAttributes())
        log(QStringLiteral("[OpenCodeManager] Skipping private taskpolicy/jetsam spawn attributes for this OpenCode launch"));
    if (policy.setsJetsamPriority)
        log(QStringLiteral("[OpenCodeManager] ⚠️ posix_spawnattr_setjetsam_ext not available — jetsam protection skipped"));
}

QString hexEncodedString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString makeServerPassword()
{
    QByteArray bytes(32, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom() may deliver fewer bytes than asked, so the loop goes on from what is filled:
    // after 20 of 32 bytes it asks for the last 12. A call interrupted by a signal is repeated,
    // and no uninitialized byte can end up in the password.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw OpenCodeError::spawnFailed(
                QStringLiteral("Failed to generate OpenCode password (status: %1); the server is not started without one").arg(errno));
        }
        filled += got;
    }
    return hexEncodedString(bytes);
}

QByteArray runtimeBridgeConfigData(const QString &workspace, const QString &localAPI, const std::optional<QString> &localSecret,
                                   const std::optional<QString> &quorvelCLI)
{
    nlohmann::json object = {{"local_api", localAPI.toStdString()}, {"workspace_path", workspace.toStdString()}};
    if (localSecret && !localSecret->isEmpty())
        object["local_secret"] = localSecret->toStdString();
    if (quorvelCLI && !quorvelCLI->isEmpty())
        object["quorvel_cli"] = quorvelCLI->toStdString();
    // JSON syntax itself has no slash, so the replacement below touches only string contents:
    // "/tmp/a" is written as "\/tmp\/a" and reads back unchanged.
    QByteArray text = QByteArray::fromStdString(object.dump(2));
    // Slashes escaped as "\/", as the tools that read the file have always seen them.
    text.replace("/", "\\/");
    return text;
}

void writeRuntimeBridgeConfig(const QString &workspace, const QString &localAPI, const std::optional<QString> &localSecret,
                              const std::optional<QString> &quorvelCLI)
{
    // The file holds the local secret: only ever in a real folder of the workspace.
    const QString folder =
        OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode"), QStringLiteral("OpenCode project directory"));
    const QString path = folder + QStringLiteral("/quorvel-runtime.json");
    // Folder and data are ready before the try, so a failure in preparing them passes through as
    // it is and doesn't reach the removal below; only a failed write does.
    const QByteArray data = runtimeBridgeConfigData(workspace, localAPI, localSecret, quorvelCLI);
    try {
        AtomicFile::write(path, data, AtomicFile::secretMode);
    } catch (const std::exception &error) {
        // An older file must not outlive a failed write: the tools would read stale secrets.
        QFile::remove(path);
        throw OpenCodeError::configurationError(QStringLiteral("Failed to write Final Cut OpenCode runtime bridge config: ")
                                                + QString::fromUtf8(error.what()));
    }
}

} // namespace OpenCodeLaunchSupport

} // namespace quorvel
