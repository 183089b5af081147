/*
 * Fills a workspace with what its OpenCode server uses: tools, command-line tools, skills, a
 * system prompt and a Python environment; it also finds the folder of the Node.js runtime. The
 * three copy functions go through deployStep(), which reads the workspace's profile, finds the
 * application's resources and runs the file work on a utility thread under a lock kept for that
 * workspace. The profile, Final Cut or not, decides which files are required, left out or removed.
 * Most failures become a configuration error that stops the step, while a missing prompt or a
 * failed Python environment is just logged.
 */
#include "shared/opencode/OpenCodeWorkspaceDeployment.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/runtimes/WorkspacePythonVenv.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel::OpenCodeWorkspaceDeployment {

namespace {

const QString missingResources = QStringLiteral("Could not locate app bundle Resources directory");

// For callers outside deployStep(), which does its own lookup because it may log the failure
// first.
QString resourcesOrThrow()
{
    const auto resources = OpenCodeAuthService::appResourcesDirectory();
    if (!resources)
        throw OpenCodeError::configurationError(missingResources);
    return *resources;
}

// Read from the workspace at the start of each step, so a changed profile counts from the next
// step on.
bool isFinalCut(const QString &workspace)
{
    return OpenCodeWorkspaceFiles::workspaceProfile(workspace) == QLatin1String(OpenCodeWorkspaceFiles::finalCutProfile);
}

// Visible entries of a folder, in name order.
QStringList visibleEntries(const QString &folder, QDir::Filters filters = QDir::AllEntries)
{
    // A folder that does not exist gives an empty list, just like an empty one; callers that must
    // tell the two apart test isDir() first.
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

QString reason(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Replaces the destination file with a copy of the source; removing an old copy may fail quietly.
void replaceFile(const QString &source, const QString &destination)
{
    try {
        FileOps::removeItem(destination, true);
    } catch (const std::exception &) {
    }
    // Decides the outcome even when the removal above failed: an exception from the copy reaches
    // the caller, one from the removal does not.
    FileOps::copyItem(source, destination);
}

// Sorts before it cuts, so a limit keeps the first names in order: {c, a, b} with limit 2 and the
// separator ", " gives "a, b". A negative limit keeps every name. The list is a copy, so the
// caller's order does not change.
QString joinedNames(QStringList names, const QString &separator, int limit = -1)
{
    names.sort();
    if (limit >= 0 && names.size() > limit)
        names = names.mid(0, limit);
    return names.join(separator);
}

// The file work of a deployment step runs on a thread of utility priority, awaited by the caller:
// replacing a workspace's tools, command-line tools and skills never holds the caller's event loop.
QCoro::Task<> onUtilityThread(std::function<void()> work)
{
    QCoro::Task<> running = BlockingExecutor::utility().runBlocking(std::move(work));
    co_await std::move(running);
}

// Declared ahead because the public functions take their addresses before the bodies appear. The
// bodies stand in later unnamed namespaces, which within one source file are the same namespace as
// this one.
void copyToolFiles(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log);
void copyCLIToolFiles(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log);
void copySkillFolders(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log);

using StepWork = void (*)(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log);

// One copy step: its first line, the workspace's profile and the resources folder are the
// caller's; its file work runs on a utility thread.
// The lock of one workspace's deployment. Two chat threads of a project that send at once start
// two servers of one workspace, whose steps replace the same files: in this process a workspace's
// file work runs one step at a time. Only deployments of the same workspace ever wait on it.
std::shared_ptr<std::mutex> deploymentLock(const QString &workspace)
{
    // Guards the map alone and is released on return, so waiting for a busy workspace does not
    // block the lookup for another one.
    static std::mutex registryMutex;
    // Weak pointers, so the map does not keep a lock alive: it lasts as long as some step holds
    // the shared pointer.
    static std::map<QString, std::weak_ptr<std::mutex>> locks;
    const std::lock_guard guard(registryMutex);
    // Drops the entries of workspaces with no step under way, so the map does not grow with every
    // workspace ever deployed.
    std::erase_if(locks, [](const auto &entry) { return entry.second.expired(); });
    // The key is the cleaned absolute path, so that /w/a/../b and /w/b/ both give /w/b and share
    // one lock.
    std::weak_ptr<std::mutex> &slot = locks[QDir::cleanPath(QDir(workspace).absolutePath())];
    std::shared_ptr<std::mutex> lock = slot.lock();
    // Null for a new entry, and also when the last holder let go after the clean-up above. Asking
    // lock() once, rather than testing expired() first, leaves no gap between the test and the
    // use.
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// A coroutine, so its parameters are values that live in its frame across the await. The flag
// decides just whether missing resources are logged as well; the error is thrown in both cases.
QCoro::Task<> deployStep(QString calledLine, QString workspace, OpenCodeLog log, StepWork work, bool logsMissingResources)
{
    log(calledLine + workspace);
    // The profile and the resources folder are settled here, before the work is queued, so missing
    // resources fail the step without starting a thread's work.
    const bool finalCut = isFinalCut(workspace);
    const auto resources = OpenCodeAuthService::appResourcesDirectory();
    if (!resources) {
        if (logsMissingResources)
            log(QStringLiteral("[OpenCodeManager] ❌ ") + missingResources);
        throw OpenCodeError::configurationError(missingResources);
    }
    // Captures copies, not references. The work calls `log` from the utility thread, so the
    // function behind it must allow that.
    QCoro::Task<> copying = onUtilityThread([workspace, folder = *resources, finalCut, log, work] {
        // Taken on the utility thread, so it is that thread and not the caller's event loop that
        // waits for another step. The pointer is declared before the guard and so outlives it: the
        // mutex is unlocked before its last owner can let it go.
        const std::shared_ptr<std::mutex> lock = deploymentLock(workspace);
        const std::lock_guard held(*lock);
        work(workspace, folder, finalCut, log);
    });
    // An exception from the work comes out here and goes on to whoever awaits the step.
    co_await std::move(copying);
}

} // namespace

// Each name is a filter and a requirement at once: copyToolFiles() copies no other tools, fails
// when one of these is missing, and removes other .js files from the workspace's tools folder. A
// name added here therefore needs its file in the resources. The profiles share elevenlabs.js,
// ffmpeg.js, multimodal_summarizer.js and search_voice_library.js.
QStringList toolFiles(bool finalCut)
{
    if (finalCut)
        return {QStringLiteral("add_asset_to_fcp_event.js"), QStringLiteral("captions_to_fcpxml_titles.js"),
                QStringLiteral("elevenlabs.js"), QStringLiteral("fcp_captions.js"), QStringLiteral("ffmpeg.js"),
                QStringLiteral("get_fcpxml.js"), QStringLiteral("list_fcpxml_projects.js"),
                QStringLiteral("multimodal_summarizer.js"), QStringLiteral("normalize_fcpxml_times.js"),
                QStringLiteral("propose_fcpxml_project.js"), QStringLiteral("render_fcpxml_project.js"),
                QStringLiteral("search_voice_library.js"), QStringLiteral("validate_fcpxml.js")};
    return {QStringLiteral("captions.js"), QStringLiteral("clean_voice.js"), QStringLiteral("edit_draft.js"),
            QStringLiteral("elevenlabs.js"), QStringLiteral("ffmpeg.js"), QStringLiteral("get_draft.js"),
            QStringLiteral("lakefs_control.js"), QStringLiteral("multimodal_summarizer.js"), QStringLiteral("render_draft.js"),
            QStringLiteral("search_voice_library.js"), QStringLiteral("validate_draft.js")};
}

// Files the tools need but that are not tools themselves, kept in a folder of their own. They are
// required just as strictly: two for every workspace, nine for Final Cut.
QStringList supportFiles(bool finalCut)
{
    // utils.js is the whole tool core every tool requires: the build joins its parts into it.
    QStringList files{QStringLiteral("elevenlabs_proxy_core.js"), QStringLiteral("utils.js")};
    if (finalCut)
        files << QStringLiteral("fcp_captions_workflow.js") << QStringLiteral("fcpxml_caption_titles.js")
              << QStringLiteral("fcpxml_identity.py") << QStringLiteral("fcpxml_identity_validation.js")
              << QStringLiteral("fcpxml_validation_reporting.js") << QStringLiteral("fcpxml_utils.js")
              << QStringLiteral("get_fcpxml_impl.js");
    return files;
}

// Not a coroutine itself: it hands on the task of deployStep(). The last argument makes this the
// one copy step that also logs missing resources.
QCoro::Task<> copyBundledTools(QString workspace, OpenCodeLog log)
{
    return deployStep(QStringLiteral("[OpenCodeManager] 🔧 copyBundledTools called for: "), std::move(workspace), std::move(log),
                      &copyToolFiles, true);
}

namespace {

// Works in four stages: collect the files, check that none is missing, copy them, remove
// leftovers. Because the check comes before the first copy, an incomplete set of resources leaves
// the deployed tools as they were.
void copyToolFiles(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log)
{
    const QString toolsFolder = QDir(workspace).filePath(QStringLiteral(".opencode/tools"));
    const QString supportFolder = QDir(workspace).filePath(QStringLiteral(".opencode/tool-support"));
    const QStringList toolList = toolFiles(finalCut);
    const QStringList supportList = supportFiles(finalCut);
    const QString source = QDir(resources).filePath(QStringLiteral("OpenCodeTools"));

    log(QStringLiteral("[OpenCodeManager] 📁 Creating tools directory: ") + toolsFolder);
    try {
        // Made one name at a time inside the workspace, so a link planted on the way leads nowhere.
        FileOps::makeFolderInside(workspace, QStringLiteral(".opencode/tools"));
        FileOps::makeFolderInside(workspace, QStringLiteral(".opencode/tool-support"));
    } catch (const FileSystemError &error) {
        log(QStringLiteral("[OpenCodeManager] ❌ Failed to create tool directories: ") + error.description());
        throw; // the system's own error: the folder and what stands in its way
    }
    log(QStringLiteral("[OpenCodeManager] ✅ Tool directories ready"));
    log(QStringLiteral("[OpenCodeManager] 📦 Bundle resources: ") + resources);

    QList<QPair<QString, QString>> tools;   // name, source path
    QList<QPair<QString, QString>> support;
    if (QFileInfo(source).isDir()) {
        log(QStringLiteral("[OpenCodeManager] 📂 Found OpenCodeTools directory"));
        for (const QString &name : visibleEntries(source)) {
            if (!name.endsWith(QLatin1String(".js")) && !name.endsWith(QLatin1String(".py")))
                continue;
            // A script in neither list is logged and skipped, not treated as an error; the folder
            // can hold the scripts of both profiles.
            if (toolList.contains(name))
                tools.append({name, QDir(source).filePath(name)});
            else if (supportList.contains(name))
                support.append({name, QDir(source).filePath(name)});
            else
                log(QStringLiteral("[OpenCodeManager] ⏭️ Skipping non-tool OpenCode resource: ") + name);
        }
        log(QStringLiteral("[OpenCodeManager] 📂 Found %1 tool file(s) and %2 support file(s) in OpenCodeTools/")
                .arg(tools.size())
                .arg(support.size()));
    }
    // The top of the resources is searched when the folder gave no tool at all. A folder with some
    // of the tools is not topped up from there, but fails the check for missing files below.
    if (tools.isEmpty()) {
        log(QStringLiteral("[OpenCodeManager] 📂 OpenCodeTools/ not found or empty, checking Resources root..."));
        QStringList sortedTools = toolList;
        sortedTools.sort();
        for (const QString &name : sortedTools)
            if (QFileInfo(QDir(resources).filePath(name)).isFile()) {
                tools.append({name, QDir(resources).filePath(name)});
                log(QStringLiteral("[OpenCodeManager] 📄 Found %1 in Resources root").arg(name));
            }
        QStringList sortedSupport = supportList;
        sortedSupport.sort();
        for (const QString &name : sortedSupport)
            if (QFileInfo(QDir(resources).filePath(name)).isFile()) {
                support.append({name, QDir(resources).filePath(name)});
                log(QStringLiteral("[OpenCodeManager] 📄 Found support file %1 in Resources root").arg(name));
            }
    }
    if (tools.isEmpty()) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ No custom tool files found in bundle!"));
        log(QStringLiteral("[OpenCodeManager] ⚠️ Checked: ") + source);
        log(QStringLiteral("[OpenCodeManager] ⚠️ Checked: %1/[%2]").arg(resources, joinedNames(toolList, QStringLiteral("|"))));
        // At most 24 names, so that the error message stays readable for a folder with many
        // entries.
        const QString resourceEntries = QFileInfo(resources).isDir() ? joinedNames(visibleEntries(resources), QStringLiteral(", "), 24)
                                                                    : QStringLiteral("<unreadable>");
        const QString sourceEntries = QFileInfo(source).isDir() ? joinedNames(visibleEntries(source), QStringLiteral(", "), 24)
                                                               : QStringLiteral("<missing or unreadable>");
        throw OpenCodeError::configurationError(
            QStringLiteral("No bundled OpenCode tool files found. Resources: %1. Resource entries: %2. OpenCodeTools entries: %3.")
                .arg(resources, resourceEntries, sourceEntries));
    }
    // Gives the missing names as one sorted text, and an empty text when nothing is missing: with
    // {a.js, b.js} required and b.js found it gives "a.js".
    const auto missingOf = [](const QStringList &required, const QList<QPair<QString, QString>> &found) {
        QStringList missing;
        for (const QString &name : required)
            if (std::none_of(found.begin(), found.end(), [&](const auto &entry) { return entry.first == name; }))
                missing += name;
        return joinedNames(missing, QStringLiteral(", "));
    };
    if (const QString missing = missingOf(toolList, tools); !missing.isEmpty()) {
        log(QStringLiteral("[OpenCodeManager] ❌ Missing required OpenCode tool file(s): ") + missing);
        throw OpenCodeError::configurationError(QStringLiteral("Missing required OpenCode tool file(s): ") + missing);
    }
    if (const QString missing = missingOf(supportList, support); !missing.isEmpty()) {
        log(QStringLiteral("[OpenCodeManager] ❌ Missing required OpenCode support file(s): ") + missing);
        throw OpenCodeError::configurationError(QStringLiteral("Missing required OpenCode support file(s): ") + missing);
    }
    // Support files go first because the tools require them. If one of them cannot be copied, the
    // tools folder has not been touched yet.
    for (const auto &[name, path] : support) {
        try {
            replaceFile(path, QDir(supportFolder).filePath(name));
        } catch (const std::exception &error) {
            log(QStringLiteral("[OpenCodeManager] ❌ Failed to copy support file %1: ").arg(name) + reason(error));
            throw OpenCodeError::configurationError(QStringLiteral("Failed to copy OpenCode support file %1: ").arg(name) + reason(error));
        }
        log(QStringLiteral("[OpenCodeManager] ✅ Copied support file: ") + name);
    }
    for (const auto &[name, path] : tools) {
        try {
            replaceFile(path, QDir(toolsFolder).filePath(name));
        } catch (const std::exception &error) {
            log(QStringLiteral("[OpenCodeManager] ❌ Failed to copy %1: ").arg(name) + reason(error));
            throw OpenCodeError::configurationError(QStringLiteral("Failed to copy OpenCode tool %1: ").arg(name) + reason(error));
        }
        log(QStringLiteral("[OpenCodeManager] ✅ Copied: ") + name);
    }
    log(QStringLiteral("[OpenCodeManager] ✅ Copied %1 custom tool(s) to %2 and %3 support file(s) to %4")
            .arg(QString::number(tools.size()), toolsFolder, QString::number(support.size()), supportFolder));

    // Removes scripts that the current set does not contain, such as those left by another
    // profile. After a change to Final Cut, captions.js is not among the kept names and goes,
    // while ffmpeg.js stays. Files with other endings are left alone. A failed removal stops the
    // step, because the old script would otherwise stay among the current ones.
    const auto removeStale = [&](const QString &folder, const QList<QPair<QString, QString>> &kept, bool pythonToo,
                                 const QString &kind, const QString &failureKind) {
        for (const QString &name : visibleEntries(folder)) {
            const bool candidate = name.endsWith(QLatin1String(".js")) || (pythonToo && name.endsWith(QLatin1String(".py")));
            if (!candidate || std::any_of(kept.begin(), kept.end(), [&](const auto &entry) { return entry.first == name; }))
                continue;
            try {
                FileOps::removeItem(QDir(folder).filePath(name));
            } catch (const std::exception &error) {
                log(QStringLiteral("[OpenCodeManager] ❌ Failed to remove stale %1 %2: ").arg(kind, name) + reason(error));
                throw OpenCodeError::configurationError(QStringLiteral("Failed to remove stale OpenCode %1 %2: ").arg(failureKind, name)
                                                        + reason(error));
            }
            log(QStringLiteral("[OpenCodeManager] 🧹 Removed stale %1: ").arg(kind) + name);
        }
    };
    // Comes after the copying, so a failed copy removes no old script. Python files count in the
    // support folder alone, since one of the support files is a .py and none of the tools is.
    removeStale(toolsFolder, tools, false, QStringLiteral("tool"), QStringLiteral("tool"));
    removeStale(supportFolder, support, true, QStringLiteral("tool-support file"), QStringLiteral("support file"));
}

} // namespace

// With the last argument false, missing resources are reported by the exception alone.
QCoro::Task<> copyBundledCLITools(QString workspace, OpenCodeLog log)
{
    return deployStep(QStringLiteral("[OpenCodeManager] 🧰 copyBundledCLITools called for: "), std::move(workspace), std::move(log),
                      &copyCLIToolFiles, false);
}

namespace {

// Replaces the whole folder instead of comparing files, so nothing from an earlier deployment
// remains in it. The fresh copy is then adjusted: some files are removed, some added from
// OpenCodeTools, and the generation files checked.
void copyCLIToolFiles(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log)
{
    const QString destination = QDir(workspace).filePath(QStringLiteral(".quorvel/tools"));
    const QString terminalTools = QDir(resources).filePath(QStringLiteral("TerminalModeTools"));
    const QString openCodeTools = QDir(resources).filePath(QStringLiteral("OpenCodeTools"));
    // Tested before the old folder is removed, so a missing source leaves the deployed tools in
    // place.
    if (!QFileInfo(terminalTools).isDir())
        throw OpenCodeError::configurationError(QStringLiteral("TerminalModeTools bundle resource not found at ") + terminalTools);
    // Makes the parent folder alone; the tools folder itself comes with the copy.
    OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".quorvel"), QStringLiteral("Quorvel workspace directory"));
    FileOps::removeItem(destination, true);
    FileOps::copyItem(terminalTools, destination);

    // These come along because the source folder is copied whole. Three names are dropped for both
    // profiles, and three more for Final Cut.
    QStringList removed{QStringLiteral("fcpxml_title_sizing_calibration.py"), QStringLiteral("validate_fcpxml_debug.js"),
                        QStringLiteral("discover_fcp_assets.js")};
    if (finalCut)
        removed += {QStringLiteral("clean_voice.js"), QStringLiteral("generate.js"), QStringLiteral("GenerateToolsAgent.json")};
    for (const QString &name : removed) {
        // Leaving one of these files behind does not stop the step, so a failed removal is
        // ignored.
        try {
            FileOps::removeItem(QDir(destination).filePath(name), true);
        } catch (const std::exception &) {
        }
    }
    // Copied for both profiles. These same files are support files of the Final Cut tools, and
    // taking them from OpenCodeTools gives both places the same version. A missing one is an
    // error.
    for (const QString &name : {QStringLiteral("fcpxml_caption_titles.js"), QStringLiteral("fcp_captions_workflow.js"),
                                QStringLiteral("fcpxml_identity.py"), QStringLiteral("fcpxml_identity_validation.js"),
                                QStringLiteral("fcpxml_validation_reporting.js")}) {
        const QString source = QDir(openCodeTools).filePath(name);
        if (!QFileInfo(source).isFile())
            throw OpenCodeError::configurationError(QStringLiteral("Required CLI support file missing from OpenCodeTools: ") + name);
        replaceFile(source, QDir(destination).filePath(name));
    }
    // A Final Cut workspace had both generation files removed above, so requiring them there would
    // make every deployment fail.
    if (!finalCut) {
        const QString agentFile = QDir(destination).filePath(QStringLiteral("GenerateToolsAgent.json"));
        // A copy missing from the folder comes from the top of the resources; when it is not there
        // either, the copy's own failure says so.
        if (!QFileInfo::exists(agentFile))
            FileOps::copyItem(QDir(resources).filePath(QStringLiteral("GenerateToolsAgent.json")), agentFile);
        // Unlike the agent file, generate.js has no second source: it must have come with
        // TerminalModeTools.
        if (!QFileInfo::exists(QDir(destination).filePath(QStringLiteral("generate.js"))))
            throw OpenCodeError::configurationError(QStringLiteral("Unified generate.js was not copied into ") + destination);
        if (!QFileInfo::exists(agentFile))
            throw OpenCodeError::configurationError(QStringLiteral("GenerateToolsAgent.json was not copied into ") + destination);
    }
    // Counts the visible entries at the top of the folder, so a subfolder counts as one item.
    log(QStringLiteral("[OpenCodeManager] ✅ Deployed %1 standalone CLI item(s) to %2").arg(visibleEntries(destination).size()).arg(destination));
}

} // namespace

QCoro::Task<> copyBundledSkills(QString workspace, OpenCodeLog log)
{
    return deployStep(QStringLiteral("[OpenCodeManager] 🧩 copyBundledSkills called for: "), std::move(workspace), std::move(log),
                      &copySkillFolders, false);
}

namespace {

// Replaces the skills one folder at a time. The loop goes through the bundled names, so a skill in
// the workspace under another name is left alone.
void copySkillFolders(const QString &workspace, const QString &resources, bool finalCut, const OpenCodeLog &log)
{
    const QString source = QDir(resources).filePath(QStringLiteral("OpenCodeSkills.bundle"));
    const QString destination = OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode/skills"),
                                                                                 QStringLiteral("OpenCode skills directory"));
    if (!QFileInfo(source).isDir())
        throw OpenCodeError::configurationError(QStringLiteral("OpenCodeSkills bundle directory not found at ") + source);
    // Takes folders alone; a loose file beside the skills is ignored.
    const QStringList skills = visibleEntries(source, QDir::Dirs);
    if (skills.isEmpty())
        throw OpenCodeError::configurationError(QStringLiteral("No skills found in bundled OpenCodeSkills directory"));
    for (const QString &name : skills) {
        const QString target = QDir(destination).filePath(name);
        // Removed and not merely skipped, because a deployment under the other profile may have
        // left a copy. If the removal fails, the remaining skills are still deployed.
        if (finalCut && name == QLatin1String("generate-tools-guide")) {
            try {
                FileOps::removeItem(target, true);
            } catch (const std::exception &) {
            }
            continue;
        }
        // Tested before the old copy is removed, so an incomplete bundled skill does not cost the
        // workspace the one it has. Skills earlier in name order have been replaced by then.
        if (!QFileInfo(QDir(source).filePath(name + QStringLiteral("/SKILL.md"))).isFile())
            throw OpenCodeError::configurationError(QStringLiteral("Bundled skill %1 is missing SKILL.md").arg(name));
        // Here a failed removal is an error, so the new skill is not copied over the remains of an
        // old one.
        try {
            FileOps::removeItem(target, true);
        } catch (const std::exception &error) {
            throw OpenCodeError::configurationError(QStringLiteral("Failed to remove existing skill %1: ").arg(name) + reason(error));
        }
        try {
            FileOps::copyItem(QDir(source).filePath(name), target);
        } catch (const std::exception &error) {
            throw OpenCodeError::configurationError(QStringLiteral("Failed to copy skill %1: ").arg(name) + reason(error));
        }
        log(QStringLiteral("[OpenCodeManager] ✅ Copied skill: ") + name);
    }
}

} // namespace

// Does its work directly on the caller's thread, without deployStep(). A missing prompt folder or
// file is logged and the function returns normally; missing resources or a failed copy throw.
void copyBundledSystemPrompt(const QString &workspace, const OpenCodeLog &log)
{
    log(QStringLiteral("[OpenCodeManager] 📝 copyBundledSystemPrompt called for: ") + workspace);
    // Made before the source is looked for, so the folder exists even when there is no prompt to
    // copy.
    const QString destination = OpenCodeWorkspaceFiles::ensureWorkspaceDirectory(workspace, QStringLiteral(".opencode/prompt"),
                                                                                 QStringLiteral("OpenCode prompt directory"));
    const QString prompts = QDir(resourcesOrThrow()).filePath(QStringLiteral("OpenCodePrompts"));
    if (!QFileInfo(prompts).isDir()) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ OpenCodePrompts directory not found in bundle, skipping system prompt copy"));
        return;
    }
    const QString source = QDir(prompts).filePath(QStringLiteral("anthropic.txt"));
    if (!QFileInfo(source).isFile()) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ anthropic.txt not found in OpenCodePrompts, skipping system prompt copy"));
        return;
    }
    try {
        replaceFile(source, QDir(destination).filePath(QStringLiteral("anthropic.txt")));
    } catch (const std::exception &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to copy anthropic.txt: ") + reason(error));
    }
    log(QStringLiteral("[OpenCodeManager] ✅ Copied: anthropic.txt"));
}

// Gives the folder that holds the node executable, not the path of the executable, and throws when
// none is found. Outside the broker the answer is the bundled runtime with no second choice. The
// broker prefers the runtime in the support directory and then tries the resources.
QString nodeBinDirectory()
{
    if (!OpenCodeAuthService::isFinalCutAgentBroker()) {
        try {
            return QFileInfo(BundledRuntimePaths::nodeExecutableURL()).absolutePath();
        } catch (const BundledRuntimePaths::PathError &error) {
            throw OpenCodeError::configurationError(error.description());
        }
    }
    const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin");
    const QFileInfo managedNode(managed + QStringLiteral("/node"));
    // Asks for an executable file, not just the folder, so a runtime that is only partly in place
    // is passed over in favour of the bundled one.
    if (managedNode.isFile() && managedNode.isExecutable())
        return managed;
    const auto resources = OpenCodeAuthService::appResourcesDirectory();
    if (!resources)
        throw OpenCodeError::configurationError(QStringLiteral("Extension resources are unavailable."));
    // Tried in this order, and the first folder that exists wins. Just the folder is tested here,
    // not the node file in it.
    for (const char *folder : {"Node/bin", "Node/darwin-arm64/bin", "node/bin"}) {
        const QString candidate = QDir(*resources).filePath(QLatin1String(folder));
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    throw OpenCodeError::configurationError(QStringLiteral("Extension Node.js runtime is unavailable."));
}

// A workspace without its own Python environment is still usable, so the failures caught here end
// as a log line and the caller goes on.
QCoro::Task<> provisionWorkspacePython(QString workspace, OpenCodeLog log)
{
    // The error becomes its log line on the executor thread, so nothing is caught around the await.
    auto creating = BlockingExecutor::shared().runBlocking([workspace]() -> QString {
        const QString failed = QStringLiteral("[OpenCodeManager] WARNING: workspace Python venv provisioning failed: ");
        try {
            WorkspacePython::createWorkspacePythonVenv(workspace);
            // An empty text stands for success, and then nothing is logged.
            return {};
        } catch (const WorkspacePython::VenvProvisionError &error) {
            // A base runtime that is not there yet is an expected state, so its line says "not
            // provisioned yet" and lacks the WARNING of the other failures.
            if (error.kind() == WorkspacePython::VenvProvisionError::Kind::baseRuntimeMissing)
                return QStringLiteral("[OpenCodeManager] Workspace Python venv not provisioned yet: ") + error.description()
                       + QStringLiteral(" Using the bundled shared interpreter until the main app extracts the base runtime.");
            return failed + error.description();
        } catch (const std::exception &error) {
            return failed + reason(error);
        }
    });
    // The text is passed back and logged after the await, so `log` is not called from inside the
    // executor's work, unlike in the copy steps.
    const QString problem = co_await std::move(creating);
    if (!problem.isEmpty())
        log(problem);
}

} // namespace quorvel::OpenCodeWorkspaceDeployment
