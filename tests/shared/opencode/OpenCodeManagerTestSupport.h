/*
 * Builds an application resources tree, an empty workspace and a managed Node.js folder on disk,
 * then points the process environment at them so that an OpenCodeManager runs against fake
 * executables. SetUp lays down the files first and changes the environment last; a test then
 * creates a manager, and TearDown stops it. The fakes are steered through environment variables,
 * and the fixture's readers look at the files they and the manager leave behind.
 */
#pragma once

#include "shared/opencode/OpenCodeManager.h"
#include "shared/opencode/OpenCodeWorkspaceDeployment.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/FileContents.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace quorvel::testing {

// Sets environment variables for one test and puts the old values back at its end.
class EnvironmentGuard {
public:
    void set(const char *name, const QByteArray &value)
    {
        // The old value has to be saved before the change, otherwise the new value would be taken
        // for the original.
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    // An empty optional means the variable did not exist, so it is removed again instead of being
    // left behind as an empty string.
    ~EnvironmentGuard()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    void remember(const char *name)
    {
        // Only the first call for a name saves anything. If X starts unset and a test sets it to
        // "a" and then "b", the entry stays nullopt and the destructor unsets X instead of
        // restoring "a".
        if (!m_saved.count(name))
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> m_saved;
};

// Replaces any existing content and creates missing parent folders. ASSERT_TRUE needs a void
// function and returns from this helper alone: on a failed open the test is marked as failed, but
// the caller carries on with its next line.
inline void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    file.close();
    // The owner's execute bits are added to the permissions the file already has, so its read and
    // write bits stay.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// An application resources folder (QUORVEL_APP_RESOURCES_DIR) with the fake `opencode` as the
// packaged runtime and every tool, skill and prompt the deployment copies, plus a managed
// Node.js runtime in the isolated support folder.
class OpenCodeManagerFixture : public ::testing::Test {
protected:
    QString pluginPackage() const { return resources + QStringLiteral("/opencode-cli/opencode-plugin"); }
    void SetUp() override
    {
        resources = scratch.filePath(QStringLiteral("Resources"));
        workspace = scratch.filePath(QStringLiteral("Workspace"));
        QDir().mkpath(workspace);
        QDir().mkpath(resources + QStringLiteral("/opencode-cli/bin"));
        // The link can only be made once the bin folder exists, hence the mkpath just before it.
        ASSERT_TRUE(QFile::link(fakePath(QStringLiteral("opencode")), resources + QStringLiteral("/opencode-cli/bin/opencode")));
        // Both profiles are laid down, so a test can switch to Final Cut without adding resources.
        // A name in both lists is simply written twice, with the later text winning.
        for (const bool finalCut : {false, true}) {
            for (const QString &name : OpenCodeWorkspaceDeployment::toolFiles(finalCut))
                writeText(resources + QStringLiteral("/OpenCodeTools/") + name, "// tool\n");
            for (const QString &name : OpenCodeWorkspaceDeployment::supportFiles(finalCut))
                writeText(resources + QStringLiteral("/OpenCodeTools/") + name, "// support\n");
        }
        for (const char *name : {"fcp_captions_workflow.js", "fcpxml_validation_reporting.js"})
            writeText(resources + QStringLiteral("/OpenCodeTools/") + QLatin1String(name), "// support\n");
        // OpenCode's plugin package, installed beside it.
        for (const char *name : {"package.json", "package-lock.json", "node_modules/.package-lock.json"})
            writeText(pluginPackage() + u'/' + QLatin1String(name), "{\"lock\":1}\n");
        writeText(pluginPackage() + QStringLiteral("/node_modules/@opencode-ai/plugin/package.json"), "{}\n");
        writeText(resources + QStringLiteral("/TerminalModeTools/generate.js"), "// generate\n");
        writeText(resources + QStringLiteral("/TerminalModeTools/clean_voice.js"), "// clean voice\n");
        writeText(resources + QStringLiteral("/TerminalModeTools/discover_fcp_assets.js"), "// removed\n");
        writeText(resources + QStringLiteral("/GenerateToolsAgent.json"), "{}\n");
        writeText(resources + QStringLiteral("/OpenCodeSkills.bundle/editing/SKILL.md"), "# editing\n");
        writeText(resources + QStringLiteral("/OpenCodeSkills.bundle/generate-tools-guide/SKILL.md"), "# guide\n");
        writeText(resources + QStringLiteral("/OpenCodePrompts/anthropic.txt"), "prompt\n");
        writeText(resources + QStringLiteral("/RemotionTemplate/package.json"),
                  R"({"dependencies":{"remotion":"4.0.300","@remotion/media":"4.0.300","@remotion/player":"4.0.300"}})");
        writeText(resources + QStringLiteral("/RemotionTemplate/src/index.ts"), "export {};\n");
        // Writing this file also creates the bin folder that the npm link below needs.
        writeText(PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin/node"), "#!/bin/sh\n", true);
        // QFile::link fails when the name is taken, and this folder does not come from the
        // fixture's scratch directory, so a link from an earlier test may still be there. Removing
        // it deletes the link, not the fake it points to.
        QFile::remove(nodeBin() + QStringLiteral("/npm"));
        ASSERT_TRUE(QFile::link(fakePath(QStringLiteral("npm")), nodeBin() + QStringLiteral("/npm")));

        // Everything from here on goes through the guard, so values inherited from the shell
        // cannot steer the fakes and are put back after the test.
        env.set("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
        env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        env.unset("QUORVEL_OPENCODE_SPAWN_POLICY");
        env.set("FAKE_OPENCODE_RECORD", recordPath().toUtf8());
        env.set("FAKE_OPENCODE_LIFETIME", "60");
        env.unset("FAKE_OPENCODE_MODE");
        env.unset("FAKE_OPENCODE_SESSIONS");
        env.set("FAKE_NPM_ARGV", npmArgvPath().toUtf8());
        for (const char *name : {"FAKE_NPM_VERSION", "FAKE_NPM_MEDIA_VERSION", "FAKE_NPM_SLEEP", "FAKE_NPM_FAIL", "FAKE_NPM_WRITE_FILE",
                                 "FAKE_NPM_WRITE_TEXT"})
            env.unset(name);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, and some tests may never create a
        // manager, so the pointer can be null. The stop runs here, while the environment and the
        // folders are still in place.
        if (manager)
            runTask(manager->stop());
    }

    // Neither starts the manager nor stores it. A caller that starts it should assign it to
    // `manager`, because that is the one TearDown stops.
    std::unique_ptr<OpenCodeManager> makeManager()
    {
        auto made = std::make_unique<OpenCodeManager>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("qvk_test-product-key"),
                                                      QStringLiteral("anthropic/claude-sonnet-4"), std::nullopt, 48123,
                                                      QStringLiteral("local-secret"));
        return made;
    }

    // Starts `manager` on a server that ignores SIGTERM, so only the SIGKILL after `grace` ends it.
    pid_t startServerIgnoringSigterm(std::chrono::milliseconds grace)
    {
        // A child process gets its environment when it is spawned, so the mode must be set before
        // start().
        env.set("FAKE_OPENCODE_MODE", "ignore-term");
        manager = makeManager();
        OpenCodeManager::Timing timing;
        timing.stopGraceTimeout = grace;
        // Set before the start so that the later stop, including the one in TearDown, uses this
        // grace period. The other timings keep their defaults.
        manager->setTiming(timing);
        runTask(manager->start(workspace, std::nullopt));
        return manager->inFlightProcessPID();
    }

    void makeFinalCutWorkspace()
    {
        // Replaces the whole workspace.json, so settings written there earlier are lost.
        writeText(workspace + QStringLiteral("/workspace.json"), R"({"workspaceProfile":"final_cut"})");
    }

    static QString nodeBin() { return PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin"); }
    QString recordPath() const { return scratch.filePath(QStringLiteral("serve-record.json")); }
    // Exceptions are turned off: text that is empty or not valid JSON gives a discarded value,
    // which a test can check with is_discarded().
    nlohmann::json record() const { return nlohmann::json::parse(fileBytes(recordPath()).toStdString(), nullptr, false); }
    QString npmArgvPath() const { return scratch.filePath(QStringLiteral("npm-argv.txt")); }
    // One entry for each non-empty line: "a\nb\n" gives two entries and an empty file gives none.
    QStringList npmRuns() const { return QString::fromUtf8(fileBytes(npmArgvPath())).split(u'\n', Qt::SkipEmptyParts); }
    QString diagnosticsFolder() const { return workspace + QStringLiteral("/.opencode_data/quorvel-diagnostics"); }
    QByteArray managerLog() const { return fileBytes(diagnosticsFolder() + QStringLiteral("/opencode-manager.log")); }

    // Members are destroyed in reverse order: the manager goes first, then `env` restores the
    // variables, and the scratch folder goes last. Moving `manager` above `env` would let it
    // outlive the test's environment.
    ScratchDir scratch;
    EnvironmentGuard env;
    QString resources;
    QString workspace;
    std::unique_ptr<OpenCodeManager> manager;
};

} // namespace quorvel::testing
