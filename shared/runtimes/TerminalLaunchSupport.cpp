/*
 * Gives agent launches their Node.js variables, the address of the local API and a cleaned list of
 * PATH entries. Problems with the bundled runtime or the address file come back as a warning or an
 * empty result, so a launch can go on without them. The functions share no state and can be called
 * in any order; the Node.js folder comes from a resolver that the caller supplies.
 */
#include "shared/runtimes/TerminalLaunchSupport.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

namespace quorvel {

QStringList uniqueTrimmedEntries(const QStringList &entries)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &entry : entries) {
        // Trimming comes before the comparison, so " /usr/bin" and "/usr/bin" count as one entry.
        // The set only answers whether a text was seen; the list keeps the order, which decides
        // precedence on a PATH.
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(entry);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        result.append(trimmed);
    }
    return result;
}

namespace TerminalInstanceManager {

namespace {

// Rethrows the stored exception to find its type. PathError is caught first because its
// description() is wanted over what(); an exception of neither kind escapes from here.
QString errorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BundledRuntimePaths::PathError &pathError) {
        return pathError.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

} // namespace

void logAsInstanceManager(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("TerminalInstanceManager.cpp"));
}

NodeEnvironment bundledNodeEnvironment(TerminalModeAgent agent, const std::function<QString()> &resolveNodeBinDirectory)
{
    // Returns before the resolver is called, so a shell launch never warns about a missing
    // runtime.
    if (agent == TerminalModeAgent::shell)
        return {};
    QString folder;
    try {
        folder = resolveNodeBinDirectory();
    } catch (...) {
        // The environment and path entries stay empty here, so the caller never gets variables
        // that point to an unresolved folder.
        NodeEnvironment result;
        QString warning = QStringLiteral("Bundled Node.js runtime is missing. ") + errorDescription(std::current_exception());
        if (agent == TerminalModeAgent::claude)
            warning += QStringLiteral(" Quorvel could not set QUORVEL_NODE / QUORVEL_NPM, so .quorvel/tools/*.js commands "
                                      "and Remotion bootstrap commands may fail until the bundled runtime is restored.");
        else
            warning += QStringLiteral(" Quorvel could not expose QUORVEL_NODE or add bundled node to PATH, so "
                                      ".quorvel/tools/*.js commands and Remotion bootstrap commands may fail until the "
                                      "bundled runtime is restored.");
        logAsInstanceManager(QStringLiteral("[TerminalInstanceManager] ") + warning);
        result.warning = warning;
        return result;
    }
    NodeEnvironment result;
    result.environment.insert(QStringLiteral("QUORVEL_NODE"), folder + QStringLiteral("/node"));
    result.environment.insert(QStringLiteral("QUORVEL_NPM"), folder + QStringLiteral("/npm"));
    result.environment.insert(QStringLiteral("QUORVEL_NPX"), folder + QStringLiteral("/npx"));
    // Claude gets the folder through the three variables only, and its PATH entries stay empty.
    if (agent == TerminalModeAgent::codex)
        result.pathEntries.append(folder);
    return result;
}

std::optional<LocalAPIConfig> readLocalAPIConfig()
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/local_api.json"),
                                  64 * BoundedFile::kibibyte);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    // The last argument turns parse exceptions off: bad JSON gives a discarded value, which the
    // next test rejects.
    const nlohmann::json object = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    // A port written as 8080.0 or "8080" isn't an integer in JSON terms and is refused.
    auto port = object.find("port");
    if (port == object.end() || !port->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned. They are capped before the cast to a
    // signed type, so 5000000000 becomes 70000 and still fails the range test; the cap only has to
    // lie above 65535.
    const auto value = port->is_number_unsigned() ? static_cast<qint64>(std::min<std::uint64_t>(port->get<std::uint64_t>(), 70000))
                                                  : port->get<std::int64_t>();
    if (value < 0 || value > 65535)
        return std::nullopt;
    LocalAPIConfig config;
    config.port = static_cast<quint16>(value);
    // A secret of another type is ignored and the port is still returned.
    auto secret = object.find("secret");
    if (secret != object.end() && secret->is_string())
        config.secret = QString::fromStdString(secret->get<std::string>());
    return config;
}

} // namespace TerminalInstanceManager

} // namespace quorvel
