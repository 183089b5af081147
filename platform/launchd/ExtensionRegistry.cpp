/*
 * Answers pluginkit-style command lines from a JSON registry of bundles. pluginkit() matches the
 * argument list by count and position, and the matched form hands its work to withRegistry(),
 * which locks, loads, changes and rewrites the file. What a listing shows comes from two places:
 * the mark stored with a copy and the list of ignored identifiers.
 */
#include "platform/launchd/LaunchdStandIn.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace quorvel::ExtensionRegistry {

namespace {

using json = nlohmann::json;

// {"copies": [{"identifier", "path", "mark"}], "ignored": [identifier]}, copies in the order
// they were registered.
json load()
{
    const auto bytes = BoundedFile::readIfReadable(registryFile(), 4 * BoundedFile::mebibyte);
    // With exceptions turned off, malformed text parses to a discarded value. That is no object,
    // and neither is the null used when no bytes come back, so both end as an empty registry
    // below.
    json registry = bytes ? json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false) : json();
    if (!registry.is_object())
        registry = json::object();
    // Looking up a missing key on a non-const object inserts null, so this one test covers an
    // absent key as well as a wrong type. The rest of the code loops over both arrays without
    // checking again.
    if (!registry["copies"].is_array())
        registry["copies"] = json::array();
    if (!registry["ignored"].is_array())
        registry["ignored"] = json::array();
    return registry;
}

// Runs `change` on the loaded registry and returns its result. The lock spans load, change and
// write, so callers that take it cannot overwrite each other's changes. The file is written
// whatever the result, so `change` must leave the registry as it should be stored even when it
// reports failure.
template <typename Change>
CommandResult withRegistry(Change &&change)
{
    QDir().mkpath(QFileInfo(registryFile()).path());
    FileLock lock(registryFile());
    json registry = load();
    const CommandResult result = change(registry);
    AtomicFile::write(registryFile(), QByteArray::fromStdString(registry.dump(2)), 0600);
    return result;
}

// A missing key reads as an empty string.
QString field(const json &copy, const char *key)
{
    return QString::fromStdString(copy.value(key, std::string()));
}

// The lookup is const and cannot add a missing key, so it relies on load() having put the array
// there.
bool isIgnored(const json &registry, const QString &identifier)
{
    for (const json &entry : registry["ignored"]) {
        if (entry.is_string() && QString::fromStdString(entry.get<std::string>()) == identifier)
            return true;
    }
    return false;
}

// Empty when the property list cannot be read or names no identifier, so -a registers nothing
// without one.
std::optional<QString> bundleIdentifier(const QString &path)
{
    const auto info = PropertyList::readDictionary(Paths::joined(path, QStringLiteral("Contents/Info.plist")));
    if (!info)
        return std::nullopt;
    const QString identifier = info->value(QStringLiteral("CFBundleIdentifier")).toString();
    return identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier);
}

CommandResult usage()
{
    return {64, QString(), QStringLiteral("usage: pluginkit -m [-A] [-v] -i id | -a path | -r path | -e use|ignore -i id\n")};
}

// Verbose prints two lines for each copy, in registration order; otherwise one line sums up all
// copies. An unknown identifier gives empty output and still status 0.
CommandResult list(const QString &identifier, bool verbose)
{
    return withRegistry([&](json &registry) -> CommandResult {
        QString output;
        bool anyElected = false;
        bool any = false;
        for (const json &copy : registry["copies"]) {
            if (field(copy, "identifier") != identifier)
                continue;
            any = true;
            // Being ignored outranks the stored mark: a copy added after "-e ignore" is stored as
            // "?" but listed as "-".
            const QString mark = isIgnored(registry, identifier) ? QStringLiteral("-") : field(copy, "mark");
            anyElected = anyElected || mark == QLatin1String("+");
            if (verbose) {
                output += mark + QStringLiteral("    ") + identifier + QStringLiteral("(1.0)\n");
                output += QStringLiteral("\t    Path = ") + field(copy, "path") + QLatin1Char('\n');
            }
        }
        if (!verbose && any) {
            // One elected copy is enough: marks "=" and "+" sum up to "+", while a lone "?" stays
            // "?".
            const QString mark = isIgnored(registry, identifier) ? QStringLiteral("-")
                                 : anyElected                    ? QStringLiteral("+")
                                                                 : QStringLiteral("?");
            output = mark + QStringLiteral("    ") + identifier + QStringLiteral("(1.0)\n");
        }
        return {0, output, QString()};
    });
}

} // namespace

QString registryFile()
{
    return Paths::joined(PlatformPaths::dataHome(), QStringLiteral("Quorvel/ExtensionRegistry/registry.json"));
}

CommandResult pluginkit(const QStringList &arguments)
{
    if (arguments.size() == 5 && arguments[0] == QLatin1String("-m") && arguments[1] == QLatin1String("-A") &&
        arguments[2] == QLatin1String("-vvv") && arguments[3] == QLatin1String("-i"))
        return list(arguments[4], true);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("-m") && arguments[1] == QLatin1String("-i"))
        return list(arguments[2], false);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("-a")) {
        const QString path = arguments[1];
        const auto identifier = bundleIdentifier(path);
        if (!identifier)
            return {1, QString(), QStringLiteral("pluginkit: no plug-in at ") + path + QLatin1Char('\n')};
        return withRegistry([&](json &registry) -> CommandResult {
            for (const json &copy : registry["copies"]) {
                // Both paths are resolved first, so adding the same bundle under another spelling
                // succeeds without a second entry.
                if (Paths::resolved(field(copy, "path")) == Paths::resolved(path))
                    return {};
            }
            registry["copies"].push_back({{"identifier", identifier->toStdString()}, {"path", path.toStdString()}, {"mark", "?"}});
            return {};
        });
    }
    if (arguments.size() == 2 && arguments[0] == QLatin1String("-r")) {
        const QString path = arguments[1];
        return withRegistry([&](json &registry) -> CommandResult {
            json kept = json::array();
            for (const json &copy : registry["copies"]) {
                // Compared as plain text, so the path must be spelled as it was when registered.
                if (field(copy, "path") != path)
                    kept.push_back(copy);
            }
            const bool removed = kept.size() != registry["copies"].size();
            registry["copies"] = kept;
            if (!removed)
                return {1, QString(), QStringLiteral("pluginkit: no plug-in registered at ") + path + QLatin1Char('\n')};
            return {};
        });
    }
    if (arguments.size() == 4 && arguments[0] == QLatin1String("-e") && arguments[2] == QLatin1String("-i") &&
        (arguments[1] == QLatin1String("use") || arguments[1] == QLatin1String("ignore"))) {
        const QString identifier = arguments[3];
        const bool use = arguments[1] == QLatin1String("use");
        return withRegistry([&](json &registry) -> CommandResult {
            // The identifier is dropped first and added back only for "ignore", so repeating
            // "ignore" keeps it listed once.
            json ignored = json::array();
            for (const json &entry : registry["ignored"]) {
                if (!entry.is_string() || QString::fromStdString(entry.get<std::string>()) != identifier)
                    ignored.push_back(entry);
            }
            if (!use)
                ignored.push_back(identifier.toStdString());
            registry["ignored"] = ignored;
            // The newest registered copy wins the election; older copies are superseded.
            json *newest = nullptr;
            // Copies are in registration order, so the last match is the newest. With three
            // copies, "use" leaves "=", "=", "+" and "ignore" leaves "-" on all three.
            for (json &copy : registry["copies"]) {
                if (field(copy, "identifier") != identifier)
                    continue;
                copy["mark"] = use ? "=" : "-";
                newest = &copy;
            }
            // With no copy registered `newest` stays null; only the ignored list changes, and the
            // command still succeeds.
            if (use && newest)
                (*newest)["mark"] = "+";
            return {};
        });
    }
    return usage();
}

} // namespace quorvel::ExtensionRegistry
