// The application's command-line tool scripts and skills in a workspace, and the agents' mirrors.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorvel::TerminalModePrologue {

using namespace detail;

namespace {

const QString toolsFolder = QStringLiteral(".quorvel/tools");
const QString skillsFolder = QStringLiteral(".quorvel/skills");
const QString claudeSkillsMirror = QStringLiteral(".claude/skills");
const QString codexSkillsMirror = QStringLiteral(".codex/skills");

const QStringList debugToolFiles{QStringLiteral("validate_fcpxml_debug.js"), QStringLiteral("fcpxml_title_sizing_calibration.py")};
const QStringList retiredToolFiles{QStringLiteral("discover_fcp_assets.js")};
const QStringList editorOnlyToolFiles{QStringLiteral("clean_voice.js"), QStringLiteral("generate.js"),
                                      QStringLiteral("GenerateToolsAgent.json")};
const QStringList sharedSupportScripts{QStringLiteral("fcpxml_caption_titles.js"), QStringLiteral("fcp_captions_workflow.js"),
                                       QStringLiteral("fcpxml_identity.py"), QStringLiteral("fcpxml_identity_validation.js"),
                                       QStringLiteral("fcpxml_validation_reporting.js")};

void removeListedFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        try {
            FileOps::removeItem(folder + QLatin1Char('/') + name, true);
        } catch (const std::exception &) {
            // A listed file that cannot go stays; the agent only sees one tool more.
        }
    }
}

// <workspace>/<relative> below real folders of the workspace, emptied: whatever was there (a
// link included, which goes as a link) is removed.
QString clearedItem(const QString &workspace, const QString &relative)
{
    const QString target = makeFolderInside(workspace, QFileInfo(relative).path()) + QLatin1Char('/') + QFileInfo(relative).fileName();
    if (FileOps::itemExists(target))
        removeItem(target);
    return target;
}

// Replaces <workspace>/<relative> with a copy of `source`.
QString replaceWithCopy(const QString &workspace, const QString &relative, const QString &source)
{
    const QString target = clearedItem(workspace, relative);
    copyItem(source, target);
    return target;
}

void mirrorBundledSkills(const QString &workspace, const QString &mirror)
{
    const QString source = workspaceRoot(workspace) + QLatin1Char('/') + skillsFolder;
    const QString target = workspaceRoot(workspace) + QLatin1Char('/') + mirror;
    if (!isFolder(source) || !Paths::isInside(source, workspaceRoot(workspace))) {
        log(QStringLiteral("Bundled skill source directory missing at ") + source + QStringLiteral(" — skipping native skill mirror"));
        return;
    }
    try {
        replaceWithCopy(workspace, mirror, source);
        log(QStringLiteral("Mirrored bundled skills to ") + target);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to mirror bundled skills to ") + target + QStringLiteral(": ") + describe(error));
    }
}

void removeNativeSkillMirror(const QString &workspace, const QString &mirror)
{
    const QString path = workspaceRoot(workspace) + QLatin1Char('/') + mirror;
    if (!FileOps::itemExists(path))
        return;
    try {
        removeItem(itemInside(workspace, mirror));
        log(QStringLiteral("Removed managed native skill mirror at ") + path);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to remove managed native skill mirror at ") + path + QStringLiteral(": ") + describe(error));
    }
}

} // namespace

void deployCLITools(const QString &workspace)
{
    const QString resources = resourcesDirectory();
    const QString bundled = resources + QStringLiteral("/TerminalModeTools");
    if (resources.isEmpty() || !isFolder(bundled)) {
        log(QStringLiteral("TerminalModeTools bundle resource not found — skipping tool deployment"));
        return;
    }
    const bool finalCut = isFinalCutWorkspace(workspace);
    try {
        const QString tools = replaceWithCopy(workspace, toolsFolder, bundled);
        removeListedFiles(tools, debugToolFiles);
        removeListedFiles(tools, retiredToolFiles);
        if (finalCut)
            removeListedFiles(tools, editorOnlyToolFiles);
        const QString openCodeTools = resources + QStringLiteral("/OpenCodeTools");
        if (isFolder(openCodeTools))
            for (const QString &script : sharedSupportScripts) {
                const QString source = openCodeTools + QLatin1Char('/') + script;
                if (!QFileInfo::exists(source))
                    continue;
                removeListedFiles(tools, {script});
                copyItem(source, tools + QLatin1Char('/') + script);
            }
        if (!finalCut) {
            const QString generateAgent = tools + QStringLiteral("/GenerateToolsAgent.json");
            if (!QFileInfo::exists(generateAgent))
                if (const std::optional<QString> resource = jsonResourceURL(QStringLiteral("GenerateToolsAgent")))
                    copyItem(*resource, generateAgent);
            if (!QFileInfo::exists(tools + QStringLiteral("/generate.js"))) {
                log(QStringLiteral("Failed to deploy CLI tools: generate.js missing from ") + tools);
                return;
            }
            if (!QFileInfo::exists(generateAgent)) {
                log(QStringLiteral("Failed to deploy CLI tools: GenerateToolsAgent.json missing from ") + tools);
                return;
            }
        }
        const QStringList scripts = QDir(tools).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                                        .filter(QRegularExpression(QStringLiteral("\\.js$")));
        log(QStringLiteral("Deployed ") + QString::number(scripts.size()) + QStringLiteral(" CLI tool(s) to ") + tools);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to deploy CLI tools: ") + describe(error));
    }
}

void deployBundledSkills(const QString &workspace)
{
    const QString resources = resourcesDirectory();
    if (resources.isEmpty()) {
        log(QStringLiteral("Could not locate app bundle Resources directory — skipping skill deployment"));
        return;
    }
    const QString bundle = resources + QStringLiteral("/OpenCodeSkills.bundle");
    if (!isFolder(bundle)) {
        log(QStringLiteral("OpenCodeSkills bundle directory not found at ") + bundle + QStringLiteral(" — skipping skill deployment"));
        return;
    }
    const bool finalCut = isFinalCutWorkspace(workspace);
    try {
        clearedItem(workspace, skillsFolder);
        const QString skills = makeFolderInside(workspace, skillsFolder);
        for (const QFileInfo &skill : QDir(bundle).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
            const QString name = skill.fileName();
            if (finalCut && name == QLatin1String("generate-tools-guide"))
                continue;
            if (!QFileInfo::exists(skill.filePath() + QStringLiteral("/SKILL.md"))) {
                log(QStringLiteral("Bundled skill ") + name + QStringLiteral(" is missing SKILL.md — skipping"));
                continue;
            }
            copyItem(skill.filePath(), skills + QLatin1Char('/') + name);
        }
        log(QStringLiteral("Deployed bundled skills to ") + skills);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to deploy bundled skills: ") + describe(error));
    }
}

void syncNativeSkillMirror(Agent agent, const QString &workspace)
{
    switch (agent) {
    case Agent::claude:
        mirrorBundledSkills(workspace, claudeSkillsMirror);
        removeNativeSkillMirror(workspace, codexSkillsMirror);
        return;
    case Agent::codex:
        mirrorBundledSkills(workspace, codexSkillsMirror);
        removeNativeSkillMirror(workspace, claudeSkillsMirror);
        return;
    case Agent::shell:
        removeNativeSkillMirror(workspace, claudeSkillsMirror);
        removeNativeSkillMirror(workspace, codexSkillsMirror);
        return;
    }
}

} // namespace quorvel::TerminalModePrologue
