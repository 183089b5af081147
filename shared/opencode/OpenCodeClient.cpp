/*
 * Sends the short HTTP requests of an OpenCode server and turns each answer into records or an
 * OpenCodeError. The constructor settles the timeouts, the authorization header and the logging
 * flags once; requests only read them. A public call builds its URL with routeURL(), passes a Call
 * to perform(), which waits for the reply and tests the status, and then decodes the body through
 * decodedAs() if it returns a value. Transport, status and decoding failures thus leave under the
 * same error case. Streams get their state here too, in m_streams, but run on a network manager of
 * their own.
 */
#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeClientStreams.h"

#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/NetworkSupport.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const QString clientCategory = QStringLiteral("OpenCodeClient");

std::optional<double> positiveSeconds(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return value;
}

// Distinguishes a body that is not UTF-8 (nullopt) from an empty one (an empty string), so callers
// can put a replacement text in place of the former.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::chrono::milliseconds millisecondsOf(double seconds)
{
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000.0)));
}

// Appends to `out` while walking down, so an entry for a key comes before those found beneath it.
// {"info":{"title":" A "},"parts":[{"name":"x"}]} gives "info.title=A" and "parts[0].name=x".
// Depth starts at 0 and objects deeper than 6 are left out, which bounds the recursion on a deeply
// nested body.
void collectTitleLikeFields(const nlohmann::json &object, const QString &path, int depth, QStringList &out)
{
    if (depth > 6 || !object.is_object())
        return;
    // nlohmann's object keeps its keys sorted, which is the order wanted here.
    for (const auto &[rawKey, value] : object.items()) {
        const QString key = QString::fromStdString(rawKey);
        const QString keyPath = path.isEmpty() ? key : path + QLatin1Char('.') + key;
        const QString lowered = key.toLower();
        // A substring test, so "hostname" matches as well. The lowered key serves only this test;
        // the entry keeps the key's own spelling. Blank strings and nulls add nothing, and an
        // object under a matching key adds no entry itself but is still searched below.
        if (lowered.contains(QLatin1String("title")) || lowered.contains(QLatin1String("name"))) {
            if (value.is_string()) {
                const QString trimmed = QString::fromStdString(value.get<std::string>()).trimmed();
                if (!trimmed.isEmpty())
                    out.append(keyPath + QLatin1Char('=') + trimmed);
            } else if (value.is_boolean()) {
                out.append(keyPath + (value.get<bool>() ? QStringLiteral("=1") : QStringLiteral("=0")));
            } else if (value.is_number()) {
                out.append(keyPath + QLatin1Char('=') + QString::fromStdString(value.dump()));
            }
        }
        if (value.is_object()) {
            collectTitleLikeFields(value, keyPath, depth + 1, out);
        } else if (value.is_array()) {
            // Only objects directly inside the array are searched; an array within an array is
            // passed over. Elements do count towards the depth limit.
            for (std::size_t index = 0; index < value.size(); ++index) {
                if (value[index].is_object())
                    collectTitleLikeFields(value[index], keyPath + QStringLiteral("[%1]").arg(index), depth + 1, out);
            }
        }
    }
}

} // namespace

OpenCodeClient::Options OpenCodeClient::Options::fromProcess()
{
    Options options;
    // arguments() needs an application object. Without one the list stays empty, and the
    // environment or the defaults decide the timeouts.
    if (QCoreApplication::instance())
        options.arguments = QCoreApplication::arguments();
    if (qEnvironmentVariableIsSet("QUORVEL_OPENCODE_REQUEST_TIMEOUT_SECONDS"))
        options.requestTimeoutEnvironment = qEnvironmentVariable("QUORVEL_OPENCODE_REQUEST_TIMEOUT_SECONDS");
    if (qEnvironmentVariableIsSet("QUORVEL_OPENCODE_STREAM_IDLE_TIMEOUT_SECONDS"))
        options.streamIdleTimeoutEnvironment = qEnvironmentVariable("QUORVEL_OPENCODE_STREAM_IDLE_TIMEOUT_SECONDS");
    return options;
}

OpenCodeClient::OpenCodeClient(QUrl baseURL, const QString &model, const std::optional<QString> &password,
                               Options options)
    : m_baseURL(std::move(baseURL)), m_writesLog(options.writesLog)
{
    // An unusable setting never fails the construction: timeoutSetting() falls back to the 30 s
    // and 120 s given here.
    m_requestTimeout = timeoutSetting(options.arguments, options.requestTimeoutEnvironment,
                                      QStringLiteral("--opencode-request-timeout-seconds"), 30);
    m_streamIdleTimeout = timeoutSetting(options.arguments, options.streamIdleTimeoutEnvironment,
                                         QStringLiteral("--opencode-stream-idle-timeout-seconds"), 120);
    m_routeReasoningPartsToThoughts = routesReasoningPartsToThoughts(model);
    m_verboseGPTBackendLogging = options.writesLog && isGPTModel(model)
        && FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::opencode, false);
    // HTTP Basic credentials with the fixed user name "opencode". Without a password no
    // Authorization header is sent at all, which differs from an empty password, for which one is
    // sent.
    if (password)
        m_authorizationHeader = "Basic " + (QStringLiteral("opencode:") + *password).toUtf8().toBase64();
    // perform() holds each reply in an owner and reads it after it has finished, so the manager
    // must not delete replies by itself.
    m_network->setAutoDeleteReplies(false);
    m_streams = makeStreamShared();
    log(QStringLiteral("[OpenCodeClient] HTTP request timeout configured: %1s; stream idle timeout: %2s")
            .arg(qint64(m_requestTimeout))
            .arg(qint64(m_streamIdleTimeout)));
}

double OpenCodeClient::requestTransferLimit() const
{
    // With the default of 30 s this is 60 s, with a setting of 300 s it is 300 s. Lowering the
    // setting below 60 s therefore shortens only the idle limit set in makeRequest().
    return std::max(m_requestTimeout, 60.0);
}

// Returns nullopt only when the option is absent. An option that ends the list gives an empty
// string, and the argument after an option is taken as its value even if it looks like another
// option.
std::optional<QString> OpenCodeClient::commandLineValue(const QStringList &arguments, const QString &option)
{
    const QString prefix = option + QLatin1Char('=');
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (argument == option)
            return index + 1 < arguments.size() ? arguments[index + 1].trimmed() : QString();
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

// Each source is tried only if the one before gave no usable number. With "--opt abc --opt=5" the
// first match is "abc", so the environment value comes next and the 5 is never read.
double OpenCodeClient::timeoutSetting(const QStringList &arguments, const std::optional<QString> &environmentValue,
                                      const QString &option, double defaultValue)
{
    if (const auto value = commandLineValue(arguments, option))
        if (const auto seconds = positiveSeconds(*value))
            return *seconds;
    if (environmentValue)
        if (const auto seconds = positiveSeconds(*environmentValue))
            return *seconds;
    return defaultValue;
}

bool OpenCodeClient::isGPTModel(const QString &model)
{
    const QString id = model.trimmed().toLower();
    if (id.isEmpty())
        return false;
    // A lead counts at the start of the id or right after a slash: "o3-mini" and "vendor/o3-mini"
    // match, "my-gpt" does not.
    for (const char *lead : {"gpt", "o1", "o3", "o4"}) {
        if (id.startsWith(QLatin1String(lead)) || id.contains(QLatin1Char('/') + QLatin1String(lead)))
            return true;
    }
    return false;
}

bool OpenCodeClient::routesReasoningPartsToThoughts(const QString &model)
{
    // Both parts are needed: the "openrouter/" route and one of the three model families.
    // "openrouter/x/qwen3" gives true, "x/qwen3" alone gives false.
    const QString id = model.toLower();
    return id.contains(QLatin1String("openrouter/"))
        && (id.contains(QLatin1String("kimi")) || id.contains(QLatin1String("k2.5")) || id.contains(QLatin1String("qwen")));
}

QStringList OpenCodeClient::titleLikeFields(const QByteArray &jsonObject)
{
    // Parsing with exceptions off turns malformed JSON into a discarded value, which is no object,
    // so the result is an empty list.
    return titleLikeFields(nlohmann::json::parse(jsonObject.begin(), jsonObject.end(), nullptr, false));
}

QStringList OpenCodeClient::titleLikeFields(const nlohmann::json &object)
{
    QStringList out;
    collectTitleLikeFields(object, QString(), 0, out);
    return out;
}

void OpenCodeClient::log(const QString &message) const
{
    if (m_writesLog)
        LogSink::info(clientCategory, message);
}

QUrl OpenCodeClient::routeURL(const QString &route, const QString &sessionId) const
{
    QString path = route;
    // Encoding covers slashes too: the id "a/b" becomes "a%2Fb" and stays one path segment. Routes
    // without "<id>" pass through unchanged.
    path.replace(QStringLiteral("<id>"), QString::fromLatin1(QUrl::toPercentEncoding(sessionId)));
    QUrl url = m_baseURL;
    QString base = url.path(QUrl::FullyEncoded);
    // Routes begin with a slash, so the base must not end with one: "/api/" and "/session" give
    // "/api/session", and a base path of "/" becomes empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The path is already percent-encoded here. Tolerant mode keeps those escapes, whereas decoded
    // mode would encode their percent signs again.
    url.setPath(base + path, QUrl::TolerantMode);
    return url;
}

QNetworkRequest OpenCodeClient::makeRequest(const QUrl &url, double timeoutSeconds) const
{
    QNetworkRequest request(url);
    // The request's own limit and the idle limit of short requests combine: the stricter wins.
    request.setTransferTimeout(int(millisecondsOf(std::min(timeoutSeconds, m_requestTimeout)).count()));
    // A redirect is not followed: its 3xx status reaches perform(), which rejects it like other
    // statuses outside 200 to 299.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_authorizationHeader)
        request.setRawHeader("Authorization", *m_authorizationHeader);
    return request;
}

// Takes the call by value so that it lives in the coroutine's frame across the wait. The client
// must outlive the task, since the code after the wait still calls log() on it.
QCoro::Task<QByteArray> OpenCodeClient::perform(Call call)
{
    try {
        QNetworkRequest request = makeRequest(call.url, call.timeoutSeconds);
        if (call.jsonBody)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (call.logsAbort)
            log(QStringLiteral("[OpenCodeClient] 🛑 Sending abort request to: ") + call.url.toString(QUrl::FullyEncoded));
        // A call without a JSON body sends an empty one and no JSON content type, as the abort's
        // POST does.
        OwnedReply reply(m_network->sendCustomRequest(request, call.method, call.jsonBody.value_or(QByteArray())));
        // The idle limit above ends a server that stops sending; this one ends a server that
        // keeps sending a byte now and then, whose transfer would otherwise never end.
        bool overTransferLimit = false;
        // Aborting finishes the reply, which wakes the wait below; the flag then tells this abort
        // from other failures. Capturing the flag by reference relies on the timer being declared
        // after it and so destroyed first.
        ClockSingleShot transferLimit(reply.get(), [reply = QPointer<QNetworkReply>(reply.get()), &overTransferLimit] {
            overTransferLimit = true;
            if (reply)
                reply->abort();
        });
        transferLimit.start(millisecondsOf(requestTransferLimit()));
        co_await ReplyFinished(reply.get());
        transferLimit.stop();
        // Qt reports statuses such as 404 through error() as well, so the presence of a status,
        // not error(), tells whether the server answered. Otherwise an accepted 404 would count as
        // a transport failure.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || overTransferLimit) {
            // No whole answer came: the transfer itself failed, which an abort names before the
            // operation's error.
            const QString failure = overTransferLimit ? QStringLiteral("The request timed out.")
                : reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                            : QStringLiteral("Invalid response type");
            if (call.logsAbort && (overTransferLimit || reply->error() != QNetworkReply::NoError))
                log(QStringLiteral("[OpenCodeClient] 🛑 Abort request failed: ") + failure);
            throw OpenCodeError(call.errorCase, failure);
        }
        const int code = status.toInt();
        QByteArray body = reply->readAll();
        // Logged before the status is judged, so a refused abort leaves its answer in the log too.
        if (call.logsAbort)
            log(QStringLiteral("[OpenCodeClient] 🛑 Abort response: HTTP %1 - ").arg(code)
                + utf8Text(body).value_or(call.unreadableBodyText));
        // A 404 passes only for calls that set accepts404, deleting and aborting, where a session
        // the server does not know counts as done.
        const bool accepted = (code >= 200 && code <= 299) || (call.accepts404 && code == 404);
        if (!accepted) {
            QString text = QStringLiteral("HTTP %1").arg(code);
            if (call.statusTextHasBody)
                text += QStringLiteral(": ") + utf8Text(body).value_or(call.unreadableBodyText);
            throw OpenCodeError(call.errorCase, text);
        }
        co_return body;
    } catch (const OpenCodeError &) {
        // These errors already carry the call's case and text. Passing them on unchanged avoids
        // wrapping them again and logging an abort's failure twice.
        throw;
    } catch (const std::exception &error) {
        if (call.logsAbort)
            log(QStringLiteral("[OpenCodeClient] 🛑 Abort request failed: ") + QString::fromUtf8(error.what()));
        throw OpenCodeError(call.errorCase, QString::fromUtf8(error.what()));
    }
}

namespace {

// Decodes a body, turning a decoding failure into the operation's error.
template <class Decode>
auto decodedAs(OpenCodeError::Case errorCase, const QByteArray &body, Decode decode)
{
    try {
        return decode(body);
    } catch (const std::exception &error) {
        throw OpenCodeError(errorCase, QString::fromUtf8(error.what()));
    }
}

} // namespace

// False means the server answered and reported itself unhealthy; an unreachable server or a bad
// status throws instead. The 2 s limit concerns silence, while the whole transfer is still bounded
// by requestTransferLimit().
QCoro::Task<bool> OpenCodeClient::checkHealth()
{
    const auto kind = OpenCodeError::Case::healthCheckFailed;
    auto request = perform({kind, "GET", routeURL(QStringLiteral("/global/health")), 2.0, {}, false, false});
    const QByteArray body = co_await std::move(request);
    co_return decodedAs(kind, body, OpenCodeWire::decodeHealth).healthy;
}

QCoro::Task<OpenCodeCreateSessionResponse> OpenCodeClient::createSession()
{
    const auto kind = OpenCodeError::Case::sessionCreationFailed;
    // Passing the configured timeout lets it rise above the 60 s a Call has by default: with a
    // setting of 300 s this request may stay silent for 300 s, while getSession() stops at 60 s.
    auto request = perform({kind, "POST", routeURL(QStringLiteral("/session")), m_requestTimeout, QByteArrayLiteral("{}")});
    const QByteArray body = co_await std::move(request);
    co_return decodedAs(kind, body, OpenCodeWire::decodeSession);
}

QCoro::Task<OpenCodeCreateSessionResponse> OpenCodeClient::getSession(QString id)
{
    const auto kind = OpenCodeError::Case::invalidResponse;
    auto request = perform({kind, "GET", routeURL(QStringLiteral("/session/<id>"), id)});
    const QByteArray body = co_await std::move(request);
    // Runs before decoding, so a JSON object that the decoder rejects still shows up in the log.
    logSessionDiagnostics(body);
    co_return decodedAs(kind, body, OpenCodeWire::decodeSession);
}

QCoro::Task<QList<OpenCodeCreateSessionResponse>> OpenCodeClient::listSessions()
{
    const auto kind = OpenCodeError::Case::invalidResponse;
    auto request = perform({kind, "GET", routeURL(QStringLiteral("/session"))});
    const QByteArray body = co_await std::move(request);
    co_return decodedAs(kind, body, OpenCodeWire::decodeSessions);
}

QCoro::Task<QList<OpenCodeMessageResponse>> OpenCodeClient::getMessages(QString sessionId)
{
    const auto kind = OpenCodeError::Case::invalidResponse;
    auto request = perform({kind, "GET", routeURL(QStringLiteral("/session/<id>/message"), sessionId)});
    const QByteArray body = co_await std::move(request);
    co_return decodedAs(kind, body, OpenCodeWire::decodeMessages);
}

QCoro::Task<> OpenCodeClient::deleteSession(QString id)
{
    // Since a 404 is accepted, deleting the same session twice succeeds. The last flag keeps the
    // body out of the error, which then reads like "HTTP 500".
    auto request = perform({OpenCodeError::Case::invalidResponse, "DELETE", routeURL(QStringLiteral("/session/<id>"), id),
                            60.0, {}, true, false});
    co_await std::move(request);
}

QCoro::Task<> OpenCodeClient::abortSession(QString id)
{
    Call call{OpenCodeError::Case::invalidResponse, "POST", routeURL(QStringLiteral("/session/<id>/abort"), id),
              60.0, {}, true, true};
    // Stands in for a body that is not valid UTF-8, both in the log line and in the error text.
    call.unreadableBodyText = QStringLiteral("(no body)");
    call.logsAbort = true;
    auto request = perform(std::move(call));
    co_await std::move(request);
}

// Purely for the log: a body that is not a JSON object is passed over silently, and the caller's
// own decoding reports the problem.
void OpenCodeClient::logSessionDiagnostics(const QByteArray &body) const
{
    if (!m_writesLog)
        return;
    const nlohmann::json object = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!object.is_object())
        return;
    QStringList keys;
    for (const auto &item : object.items())
        keys.append(QString::fromStdString(item.key()));
    keys.sort();
    log(QStringLiteral("[OpenCodeClient] 🔎 GET /session raw payload keys: [") + keys.join(QStringLiteral(", "))
        + QLatin1Char(']'));
    QStringList titles;
    collectTitleLikeFields(object, QString(), 0, titles);
    if (!titles.isEmpty())
        log(QStringLiteral("[OpenCodeClient] 🔎 GET /session title-like fields: ") + titles.join(QStringLiteral(" | ")));
    // Written on one line, with invalid UTF-8 replaced because dump() would otherwise throw. The
    // cheap size test below comes first as a character takes at least one UTF-16 unit: 200 emoji
    // of two units each have size 400 but count as 200, so they are kept whole.
    QString preview = QString::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Characters as the user reads them: the cut never leaves half of an emoji.
    if (preview.size() > 260 && Text::graphemeCount(preview) > 260)
        preview = Text::graphemePrefix(preview, 260) + QStringLiteral("...");
    log(QStringLiteral("[OpenCodeClient] 🔎 GET /session raw preview: ") + preview);
}

} // namespace quorvel
