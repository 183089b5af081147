#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"

#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/RemotionWorkspace.h"
#include "shared/runtimes/WorkspacePythonVenv.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <set>

namespace quorvel::FCPClaudeCodeWorkspacePreparer {

namespace {

using Text::trimmingWhitespaceAndNewlines;

constexpr qint64 maximumSettingsBytes = 4 * 1024 * BoundedFile::kibibyte;
constexpr qint64 maximumStampBytes = BoundedFile::kibibyte;
constexpr auto hydrationTimeout = std::chrono::seconds(600);

const QString localSettingsName = QStringLiteral("settings.local.json");
const QString excludedSkill = QStringLiteral("generate-tools-guide");

const QStringList &supportFiles()
{
    static const QStringList files = {QStringLiteral("fcpxml_caption_titles.js"), QStringLiteral("fcp_captions_workflow.js"),
                                      QStringLiteral("fcpxml_identity.py"), QStringLiteral("fcpxml_identity_validation.js"),
                                      QStringLiteral("fcpxml_validation_reporting.js")};
    return files;
}

const QStringList &excludedToolFiles()
{
    static const QStringList files = {QStringLiteral("validate_fcpxml_debug.js"), QStringLiteral("fcpxml_title_sizing_calibration.py"),
                                      QStringLiteral("discover_fcp_assets.js"), QStringLiteral("clean_voice.js"),
                                      QStringLiteral("generate.js"), QStringLiteral("GenerateToolsAgent.json")};
    return files;
}

std::mutex versionLock;
std::optional<QString> versionOverride; // none: the build's own

// The diagnostic lines are for developers only.
void diagnostic(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("FCPClaudeCodeWorkspacePreparer"),
                          QStringLiteral("[FCPClaudeCodeWorkspacePreparer] ") + message);
}

[[noreturn]] void fail(const QString &message)
{
    throw FinalCutRuntimeError::runtime(message);
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString requireResources(const QString &purpose)
{
    const std::optional<QString> resources = resourcesDirectory();
    if (!resources)
        fail(QStringLiteral("Could not locate app bundle Resources directory for ") + purpose + QLatin1Char('.'));
    return *resources;
}

// <workspace>/<relative> as a real folder of the workspace: a link an agent planted on the way is
// replaced, so nothing below is written, copied or removed outside the workspace.
QString makeFolder(const QString &workspace, const QString &relative)
{
    return FileOps::makeFolderInside(workspace, relative);
}

// Replaces <workspace>/<relative> (a link there goes as a link) with a copy of `source`.
QString replaceWithCopy(const QString &source, const QString &workspace, const QString &relative)
{
    const QString destination = makeFolder(workspace, QFileInfo(relative).path()) + QLatin1Char('/') + QFileInfo(relative).fileName();
    FileOps::removeItem(destination, true);
    FileOps::copyItem(source, destination);
    return destination;
}

// Names of the visible entries of a folder that are (or are not) folders, in listing order.
QStringList entryNames(const QString &folder, QDir::Filters kind)
{
    return QDir(folder).entryList(kind | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList bundledSkillNames(const QString &bundle)
{
    QStringList names = entryNames(bundle, QDir::Dirs);
    names.removeAll(excludedSkill);
    return names;
}

std::optional<nlohmann::json> readJson(const QString &path)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, maximumSettingsBytes);
    if (!bytes)
        return std::nullopt;
    nlohmann::json document = nlohmann::json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

bool isStringArray(const nlohmann::json &value)
{
    if (!value.is_array())
        return false;
    for (const auto &element : value)
        if (!element.is_string())
            return false;
    return true;
}

bool isSanitized(const QString &path)
{
    const std::optional<nlohmann::json> document = readJson(path);
    if (!document || !document->is_object())
        return false;
    const auto permissions = document->find("permissions");
    if (permissions == document->end() || !permissions->is_object())
        return true;
    if (permissions->contains("defaultMode"))
        return false;
    const auto ask = permissions->find("ask");
    return ask == permissions->end() || !isStringArray(*ask) || ask->empty();
}

bool isComplete(const QString &workspace)
{
    const std::optional<QString> resources = resourcesDirectory();
    if (!resources)
        return false;
    if (!isFile(workspace + QStringLiteral("/.claude/settings.json")))
        return false;
    const QString local = workspace + QStringLiteral("/.claude/") + localSettingsName;
    if (!isFile(local) || !isSanitized(local))
        return false;
    const QString toolsSource = *resources + QStringLiteral("/TerminalModeTools");
    if (!QFileInfo(toolsSource).isDir())
        return false;
    QSet<QString> expected;
    for (const QString &name : entryNames(toolsSource, QDir::Files | QDir::System))
        expected.insert(name);
    for (const QString &name : supportFiles())
        expected.insert(name);
    for (const QString &name : excludedToolFiles())
        expected.remove(name);
    for (const QString &name : expected)
        if (!isFile(workspace + QStringLiteral("/.quorvel/tools/") + name))
            return false;
    const QStringList skills = bundledSkillNames(*resources + QStringLiteral("/OpenCodeSkills.bundle"));
    if (skills.isEmpty())
        return false;
    for (const QString &skill : skills)
        if (!isFile(workspace + QStringLiteral("/.claude/skills/") + skill + QStringLiteral("/SKILL.md")))
            return false;
    return true;
}

std::optional<QString> storedStamp(const QString &workspace)
{
    const QString path = workspace + QStringLiteral("/.quorvel/prepare-stamp");
    if (!FileOps::itemExists(path))
        return std::nullopt;
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, maximumStampBytes);
    if (!bytes) {
        diagnostic(QStringLiteral("WARNING: prepare-stamp exists but is unreadable at ") + path
                   + QStringLiteral("; reseeding Final Cut workspace tools."));
        return std::nullopt;
    }
    QString stamp = trimmingWhitespaceAndNewlines(QString::fromUtf8(*bytes));
    if (stamp.isEmpty())
        return std::nullopt;
    return stamp;
}

void provisionPython(const QString &workspace)
{
    try {
        if (WorkspacePython::createWorkspacePythonVenv(workspace))
            diagnostic(QStringLiteral("Created workspace Python venv for ") + QFileInfo(workspace).fileName()
                       + QLatin1Char('.'));
    } catch (const WorkspacePython::VenvProvisionError &error) {
        if (error.kind() == WorkspacePython::VenvProvisionError::Kind::baseRuntimeMissing)
            diagnostic(QStringLiteral("Workspace Python venv not provisioned yet: ") + error.description()
                       + QStringLiteral(" Using the bundled shared interpreter until the main app extracts the base runtime."));
        else
            diagnostic(QStringLiteral("WARNING: workspace Python venv provisioning failed: ") + error.description());
    } catch (const std::exception &error) {
        diagnostic(QStringLiteral("WARNING: workspace Python venv provisioning failed: ") + QString::fromUtf8(error.what()));
    }
}

void seedSettings(const QString &workspace)
{
    const QString resources = requireResources(QStringLiteral("Claude Code settings"));
    const QString folder = makeFolder(workspace, QStringLiteral(".claude"));
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("ClaudeCodeDefaultSettings.json"), QStringLiteral("settings.json")},
        {QStringLiteral("ClaudeCodeDefaultSettingsLocal.json"), localSettingsName},
    };
    for (const auto &[source, destination] : rows) {
        QString found;
        for (const QString &candidate : {resources + QLatin1Char('/') + source, resources + QStringLiteral("/Resources/") + source})
            if (found.isEmpty() && isFile(candidate))
                found = candidate;
        if (found.isEmpty())
            fail(source + QStringLiteral(" missing from app Resources. Rebuild Quorvel so Claude Code default settings are bundled."));
        const QString target = folder + QLatin1Char('/') + destination;
        try {
            FileOps::removeItem(target, true);
        } catch (const FileSystemError &) {
            // The copy below reports it when the old file is still in the way.
        }
        FileOps::copyItem(found, target);
    }
    sanitizeLocalSettings(folder + QLatin1Char('/') + localSettingsName);
}

void seedTools(const QString &workspace)
{
    const QString resources = requireResources(QStringLiteral("Claude Code workspace prep"));
    const QString source = resources + QStringLiteral("/TerminalModeTools");
    if (!QFileInfo(source).isDir())
        fail(QStringLiteral("TerminalModeTools was not found at ") + source + QLatin1Char('.'));
    const QString tools = replaceWithCopy(source, workspace, QStringLiteral(".quorvel/tools"));
    for (const QString &name : excludedToolFiles())
        FileOps::removeItem(tools + QLatin1Char('/') + name, true);
    for (const QString &name : supportFiles()) {
        const QString file = resources + QStringLiteral("/OpenCodeTools/") + name;
        if (!FileOps::itemExists(file))
            fail(QStringLiteral("Required Claude Code CLI support file missing from OpenCodeTools: ") + name + QLatin1Char('.'));
        try {
            FileOps::removeItem(tools + QLatin1Char('/') + name, true);
        } catch (const FileSystemError &) {
        }
        FileOps::copyItem(file, tools + QLatin1Char('/') + name);
    }
}

void seedSkills(const QString &workspace)
{
    const QString resources = requireResources(QStringLiteral("Claude Code skills"));
    const QString bundle = resources + QStringLiteral("/OpenCodeSkills.bundle");
    if (!QFileInfo(bundle).isDir())
        fail(QStringLiteral("OpenCodeSkills.bundle was not found at ") + bundle + QLatin1Char('.'));
    const QString skills = makeFolder(workspace, QStringLiteral(".quorvel")) + QStringLiteral("/skills");
    FileOps::removeItem(skills, true);
    makeFolder(workspace, QStringLiteral(".quorvel/skills"));
    qsizetype copied = 0;
    for (const QString &name : bundledSkillNames(bundle)) {
        const QString folder = bundle + QLatin1Char('/') + name;
        if (!isFile(folder + QStringLiteral("/SKILL.md")))
            fail(QStringLiteral("Bundled skill ") + name + QStringLiteral(" is missing SKILL.md."));
        FileOps::copyItem(folder, skills + QLatin1Char('/') + name);
        ++copied;
    }
    if (copied == 0)
        fail(QStringLiteral("OpenCodeSkills.bundle did not contain any skill directories."));
    if (!QFileInfo(skills).isDir())
        fail(QStringLiteral(".quorvel/skills was not found at ") + skills + QLatin1Char('.'));
    replaceWithCopy(skills, workspace, QStringLiteral(".claude/skills"));
}

SerialQueue &seedQueue()
{
    static SerialQueue *queue = new SerialQueue(QStringLiteral("com.quorvel.fcp.workspace-seed"));
    return *queue;
}

} // namespace

std::optional<QString> resourcesDirectory()
{
    const QString resources = PlatformPaths::bundleResourcesDirectory();
    if (resources.isEmpty())
        return std::nullopt;
    return resources;
}

std::optional<QString> resolveCLIPath()
{
    if (const QString overridden = trimmingWhitespaceAndNewlines(qEnvironmentVariable("QUORVEL_CLI"));
        !overridden.isEmpty() && isExecutableFile(overridden))
        return overridden;
    if (const auto resources = resourcesDirectory()) {
        const QString bundled = *resources + QStringLiteral("/QuorvelCLI/quorvel");
        if (isExecutableFile(bundled))
            return bundled;
    }
    return std::nullopt;
}

std::optional<QString> nodeBinDirectory()
{
    QStringList candidates = {PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin")};
    if (const auto resources = resourcesDirectory())
        candidates << *resources + QStringLiteral("/Node/bin") << *resources + QStringLiteral("/Node/darwin-arm64/bin");
    for (const QString &candidate : candidates)
        if (isExecutableFile(candidate + QStringLiteral("/node")))
            return candidate;
    return std::nullopt;
}

std::optional<QString> currentStamp()
{
    std::optional<QString> version;
    {
        std::lock_guard lock(versionLock);
        version = versionOverride;
    }
    // The build number changes with every build shipped, so an update reseeds the workspace's
    // tools even when the marketing version stays the same.
    if (!version) {
        version = BuildVersion::bundleVersion();
        if (trimmingWhitespaceAndNewlines(*version).isEmpty())
            version = BuildVersion::shortVersion();
    }
    if (trimmingWhitespaceAndNewlines(*version).isEmpty())
        return std::nullopt;
    return trimmingWhitespaceAndNewlines(*version) + QStringLiteral("-release");
}

void setVersionForTesting(const std::optional<QString> &version)
{
    std::lock_guard lock(versionLock);
    versionOverride = version;
}

void sanitizeLocalSettings(const QString &path)
{
    const QByteArray bytes = BoundedFile::read(path, maximumSettingsBytes);
    nlohmann::json document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    if (!document.is_object())
        fail(QStringLiteral("Seeded ") + localSettingsName
             + QStringLiteral(" is not a JSON object. Rebuild Quorvel so the bundled Claude settings are valid."));
    nlohmann::json permissions = nlohmann::json::object();
    if (const auto found = document.find("permissions"); found != document.end() && found->is_object())
        permissions = *found;
    permissions.erase("defaultMode");
    nlohmann::json ask = nlohmann::json::array();
    if (const auto found = permissions.find("ask"); found != permissions.end() && isStringArray(*found))
        ask = *found;
    if (!ask.empty()) {
        nlohmann::json deny = nlohmann::json::array();
        if (const auto found = permissions.find("deny"); found != permissions.end() && isStringArray(*found))
            deny = *found;
        nlohmann::json merged = nlohmann::json::array();
        std::set<std::string> seen;
        for (const nlohmann::json *list : {&deny, &ask})
            for (const auto &entry : *list)
                if (seen.insert(entry.get<std::string>()).second)
                    merged.push_back(entry);
        permissions["deny"] = merged;
    }
    permissions.erase("ask");
    document["permissions"] = permissions;
    AtomicFile::write(path, QByteArray::fromStdString(document.dump(2)));
}

void prepare(const QString &workspacePath)
{
    const QString workspace = Paths::standardized(workspacePath);
    if (!resolveCLIPath())
        fail(QStringLiteral("Bundled Quorvel CLI was not available to Claude Code. Rebuild Quorvel so QuorvelCLI is present in app Resources."));
    provisionPython(workspace);
    RemotionWorkspace::deployRemotionWorkspace(
        workspace,
        [] { return requireResources(QStringLiteral("the Remotion template")) + QStringLiteral("/RemotionTemplate"); },
        diagnostic);
    RemotionWorkspace::deployRemotionWrapperScript(workspace, diagnostic);
    RemotionWorkspace::hydrateRemotionWorkspaceIfNeeded(
        workspace, false,
        [] {
            const std::optional<QString> folder = nodeBinDirectory();
            if (!folder)
                fail(QStringLiteral("Bundled Node.js runtime was unavailable for Remotion hydration."));
            return *folder;
        },
        diagnostic, std::chrono::duration_cast<std::chrono::milliseconds>(hydrationTimeout));

    const std::optional<QString> stamp = currentStamp();
    if (stamp && storedStamp(workspace) == stamp && isComplete(workspace))
        return;
    seedSettings(workspace);
    seedTools(workspace);
    seedSkills(workspace);
    if (stamp) {
        AtomicFile::write(makeFolder(workspace, QStringLiteral(".quorvel")) + QStringLiteral("/prepare-stamp"), stamp->toUtf8());
    }
}

void prepareSerialized(const QString &workspacePath)
{
    seedQueue().runSync([workspacePath] { prepare(workspacePath); });
}

} // namespace quorvel::FCPClaudeCodeWorkspacePreparer
