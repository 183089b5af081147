/*
 * Runs an external program once per operation and turns its exit status and JSON reply into a
 * result or a thrown error. run() is the shared path: locateHelper() finds the executable, the
 * child is spawned with its environment, drain() empties its pipes, and the exit status is judged
 * before the reply is parsed. parseYAML(), saveDraft() and moveIntoCapCut() only build argument
 * lists for run(), and the last two then pick a path out of the object it gives. No state is kept
 * between calls, so the helper is looked up anew for each run.
 */
#include "Quorvel/editor/rendering/frame-export/CapCutBridge.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/config/LaunchEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <unistd.h>

namespace quorvel {

// m_what is built from m_description, not from the moved-out parameter, so m_description must stay
// declared before m_what in the class. Keeping the UTF-8 copy as a member lets what() hand out a
// pointer that lasts as long as the error.
CapCutBridgeError::CapCutBridgeError(Case errorCase, QString description)
    : m_case(errorCase), m_description(std::move(description)), m_what(m_description.toStdString())
{
}

CapCutBridgeError CapCutBridgeError::spawnFailed(QString text)
{
    return CapCutBridgeError(Case::spawnFailed, QStringLiteral("Failed to launch CapCutBridge: ") + text);
}

CapCutBridgeError CapCutBridgeError::nonZeroExit(int code, QString standardError)
{
    // The code is filled in before the error text is appended, so a "%1" inside the helper's own
    // output is left as it is.
    return CapCutBridgeError(Case::nonZeroExit, QStringLiteral("CapCutBridge exited with code %1. Stderr: ").arg(code) + standardError);
}

CapCutBridgeError CapCutBridgeError::invalidJSON(QString text)
{
    return CapCutBridgeError(Case::invalidJSON, QStringLiteral("CapCutBridge returned invalid JSON: ") + text);
}

CapCutBridgeError CapCutBridgeError::apiError(QString message, std::optional<QString> detail)
{
    return CapCutBridgeError(Case::apiError, QStringLiteral("CapCutBridge error: ") + message + QLatin1Char('\n') + detail.value_or(QString()));
}

CapCutBridgeError CapCutBridgeError::helperNotFound()
{
    return CapCutBridgeError(Case::helperNotFound, QStringLiteral("CapCutBridge helper not found in app resources."));
}

namespace CapCutBridge {

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    // Folders usually carry the execute bit too, so isFile() is what keeps a folder from passing
    // as the program.
    return info.isFile() && info.isExecutable();
}

// The helper named by `path`: the file itself, or "CapCutBridge" in the folder.
std::optional<QString> helperAt(const QString &path)
{
    if (isExecutableFile(path))
        return path;
    const QString inside = path + QStringLiteral("/CapCutBridge");
    if (QFileInfo(path).isDir() && isExecutableFile(inside))
        return inside;
    return std::nullopt;
}

struct HelperOutput {
    QByteArray standardOutput;
    QByteArray standardError;
    bool replyTooLarge = false;
};

// Reads both pipes while the helper runs, so that neither fills and stalls it. Standard error past
// its cap is read on and dropped; once the reply outgrows its cap, the helper's tree is ended.
HelperOutput drain(ChildProcess &child)
{
    // When replyTooLarge is set, standardOutput holds only the first largestReply bytes of the
    // reply.
    HelperOutput output;
    int fds[2] = {child.stdoutFd(), child.stderrFd()};
    char buffer[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        // poll() skips negative descriptors and leaves their revents at 0, so a finished pipe can
        // stay in the array as -1. After EINTR both revents are still 0, and the loop simply polls
        // again.
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        const int ready = ::poll(polled, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error also leads to a read: the read first gives what is left in the
            // pipe, then 0 or a failure, which retires the descriptor below.
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                fds[i] = -1;
                continue;
            }
            if (i == 1) {
                // Once the cap is reached room is 0: the append adds nothing, but the read has
                // still emptied the pipe.
                const qsizetype room = largestErrorText - output.standardError.size();
                output.standardError.append(buffer, std::min<qsizetype>(room, got));
                continue;
            }
            // A reply of exactly 4194304 bytes is accepted. With 4194000 stored and 1000 more
            // read, room is 304: those 304 bytes are kept and the reply counts as too large.
            const qsizetype room = largestReply - output.standardOutput.size();
            output.standardOutput.append(buffer, std::min<qsizetype>(room, got));
            if (got > room) {
                output.replyTooLarge = true;
                // Clearing both descriptors ends the outer loop and also makes the rest of this
                // pass skip standard error, whose revents may still be set.
                fds[0] = fds[1] = -1;
            }
        }
    }
    if (output.replyTooLarge)
        child.terminateTree(std::chrono::milliseconds(2000));
    return output;
}

QString utf8Text(const QByteArray &bytes, const QString &otherwise)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts only when its result becomes a QString, so the text has to be made before
    // hasError() is asked; with auto here, bad bytes would go unnoticed.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? otherwise : text;
}

// The identifier in the running application's "Contents/Info.plist", or "Quorvel" when it runs
// outside a bundle or its bundle names none.
QString mainBundleIdentifier()
{
    const QString contents = PlatformPaths::bundleContentsDirectory();
    if (!contents.isEmpty()) {
        const auto info = PropertyList::readDictionary(contents + QStringLiteral("/Info.plist"));
        const QString identifier = info ? info->value(QStringLiteral("CFBundleIdentifier")).toString() : QString();
        if (!identifier.isEmpty())
            return identifier;
    }
    return QStringLiteral("Quorvel");
}

QUrl pathOf(const QJsonObject &object)
{
    return QUrl::fromLocalFile(object.value(QStringLiteral("path")).toString());
}

} // namespace

std::optional<QString> locateHelper()
{
    if (const auto named = LaunchEnvironment::environmentValue(QStringLiteral("CAPCUT_BRIDGE_PATH")); named && !named->isEmpty()) {
        // A set variable that leads to no executable is not an error: the search goes on in the
        // application's resources.
        if (const auto helper = helperAt(*named))
            return helper;
    }
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (resources.isEmpty())
        return std::nullopt;
    return helperAt(resources + QStringLiteral("/CapCutBridge"));
}

QString draftCacheDirectory()
{
    const QString folder = PlatformPaths::applicationSupportDirectory() + QLatin1Char('/') + mainBundleIdentifier()
        + QStringLiteral("/CapCutCache");
    QDir().mkpath(folder); // a folder that cannot be made is the helper's to report
    return folder;
}

QJsonObject run(const QStringList &arguments, const QHash<QString, QString> &environment)
{
    const std::optional<QString> helper = locateHelper();
    if (!helper)
        throw CapCutBridgeError::helperNotFound();
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    // The default folder is created on each run, even when the variable is already set and another
    // folder is used.
    const QString defaultCache = draftCacheDirectory();
    childEnvironment.insert(QStringLiteral("CAPCUTAPI_DRAFT_CACHE_DIR"),
                            LaunchEnvironment::environmentValue(QStringLiteral("CAPCUTAPI_DRAFT_CACHE_DIR")).value_or(defaultCache));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        childEnvironment.insert(it.key(), it.value());

    SpawnOptions options;
    options.program = *helper;
    options.arguments = arguments;
    options.environment = childEnvironment;
    options.standardInput = StdioMode::inherit;
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const ProcessError &error) {
        throw CapCutBridgeError::spawnFailed(QString::fromUtf8(error.what()));
    }
    // The pipes are emptied before the wait: a helper blocked on a full pipe would never exit, and
    // waiting first would hang both sides.
    const HelperOutput output = drain(*child);
    const ExitStatus status = child->waitForExit();
    const auto replyText = [&] { return utf8Text(output.standardOutput, QStringLiteral("<non-utf8>")); };
    // Ended for its reply, the helper's status tells nothing of its own: the cut reply is refused.
    if (output.replyTooLarge)
        throw CapCutBridgeError::invalidJSON(replyText());
    // A helper ended by a signal reports that signal's number as its status.
    if (!status.succeeded())
        throw CapCutBridgeError::nonZeroExit(status.code, utf8Text(output.standardError, QString()));

    QJsonParseError parseError;
    // Parsing comes after the status check, so a helper that exits with a failure is reported by
    // its error text even if it also wrote a JSON reply.
    const QJsonDocument reply = QJsonDocument::fromJson(output.standardOutput, &parseError);
    if (parseError.error != QJsonParseError::NoError || !reply.isObject())
        throw CapCutBridgeError::invalidJSON(replyText());
    const QJsonObject object = reply.object();
    // Only the JSON value true counts as success; 1, "true" or a missing key lead to the apiError
    // below.
    if (object.value(QStringLiteral("success")) == QJsonValue(true)) {
        const QJsonValue result = object.value(QStringLiteral("result"));
        // {"success":true,"result":{"path":"/a"}} gives {"path":"/a"}, while
        // {"success":true,"path":"/a"} comes back whole. A "result" that is no object, such as a
        // string, also gives the whole reply, so callers must check the keys they need.
        return result.isObject() ? result.toObject() : object;
    }
    const QJsonValue message = object.value(QStringLiteral("error"));
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    throw CapCutBridgeError::apiError(message.isString() ? message.toString() : QStringLiteral("Unknown error"),
                                      detail.isString() ? std::optional(detail.toString()) : std::nullopt);
}

QJsonObject parseYAML(const QString &file)
{
    return run({QStringLiteral("parse-yaml"), QStringLiteral("--file"), file});
}

QUrl saveDraft(const QString &id, const std::optional<QUrl> &destination)
{
    QStringList arguments{QStringLiteral("save-draft"), QStringLiteral("--id"), id};
    if (destination)
        arguments << QStringLiteral("--to") << destination->toLocalFile();
    const QJsonObject result = run(arguments);
    if (result.value(QStringLiteral("path")).isString())
        return pathOf(result);
    // run() has already taken off one "result" layer, so this serves a reply with two:
    // {"success":true,"result":{"result":{"path":"/a"}}}.
    const QJsonValue nested = result.value(QStringLiteral("result"));
    if (nested.isObject() && nested.toObject().value(QStringLiteral("path")).isString())
        return pathOf(nested.toObject());
    throw CapCutBridgeError::invalidJSON(QStringLiteral("Missing 'path' in save-draft result"));
}

QUrl moveIntoCapCut(const QString &id, bool overwrite)
{
    QStringList arguments{QStringLiteral("move-into-capcut"), QStringLiteral("--id"), id};
    if (overwrite)
        arguments << QStringLiteral("--overwrite");
    const QJsonObject result = run(arguments);
    // The type is tested first because pathOf() would turn a missing or non-string "path" into an
    // empty URL instead of an error.
    if (result.value(QStringLiteral("path")).isString())
        return pathOf(result);
    throw CapCutBridgeError::invalidJSON(QStringLiteral("Missing 'path' in move-into-capcut result"));
}

} // namespace CapCutBridge

} // namespace quorvel
