/*
 * Prepares a scratch workspace from a scratch resources folder and inspects the files that result.
 * The fixture writes the resources, points the preparer at them through an environment variable
 * and fixes the version at 42; a test may then break the resources or alter the workspace between
 * calls. The fixture's call gives an empty string for success and the error's text for a failure.
 * Several tests turn on the stamp, which is the version plus "-release" and lets a later call skip
 * the copying while the seeded files are unaltered.
 */
#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"

#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/BuildVersion.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel {
namespace {

namespace Preparer = FCPClaudeCodeWorkspacePreparer;

// A failed ASSERT returns from this helper only; the calling test is marked failed but goes on. An
// existing file is replaced whole, which the tests use to alter a file already seeded.
void writeText(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// An application resources folder with everything the preparer copies.
class FCPClaudeCodeWorkspacePreparerTest : public ::testing::Test {
protected:
    // Can be run again within a test: it rewrites each resource file, so it repairs what a case
    // removed or altered, but it leaves the workspace's contents as they are.
    void SetUp() override
    {
        resources = scratch.filePath(QStringLiteral("Resources"));
        workspace = scratch.filePath(QStringLiteral("ws"));
        QDir().mkpath(workspace);
        writeText(resources + QStringLiteral("/QuorvelCLI/quorvel"), "#!/bin/sh\n", true);
        writeText(resources + QStringLiteral("/ClaudeCodeDefaultSettings.json"), "{\"model\":\"x\"}");
        // Prompting is set in two ways here, by defaultMode and by the ask list. Both have to be
        // gone after the seed, while deny and allow keep their contents and order.
        writeText(resources + QStringLiteral("/Resources/ClaudeCodeDefaultSettingsLocal.json"),
                  R"({"permissions":{"defaultMode":"ask","ask":["X"],"deny":["Y","X"],"allow":["Z"]}})");
        // GenerateToolsAgent.json and clean_voice.js exist here so that their absence from the
        // workspace shows they were left out, not that there was nothing to copy.
        for (const char *name : {"fcpxml_tool.js", "GenerateToolsAgent.json", "clean_voice.js"})
            writeText(resources + QStringLiteral("/TerminalModeTools/") + QLatin1String(name), "// tool\n");
        for (const char *name : {"fcpxml_caption_titles.js", "fcp_captions_workflow.js", "fcpxml_identity.py",
                                 "fcpxml_identity_validation.js", "fcpxml_validation_reporting.js"})
            writeText(resources + QStringLiteral("/OpenCodeTools/") + QLatin1String(name), "// support\n");
        writeText(resources + QStringLiteral("/OpenCodeSkills.bundle/editing/SKILL.md"), "# editing\n");
        writeText(resources + QStringLiteral("/OpenCodeSkills.bundle/generate-tools-guide/SKILL.md"), "# guide\n");
        qputenv("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
        qunsetenv("QUORVEL_CLI");
        Preparer::setVersionForTesting(QStringLiteral("42"));
    }
    void TearDown() override
    {
        qunsetenv("QUORVEL_APP_RESOURCES_DIR");
        Preparer::setVersionForTesting(std::nullopt);
    }

    QString file(const QString &relative) const { return workspace + QLatin1Char('/') + relative; }
    nlohmann::json localSettings() const
    {
        return nlohmann::json::parse(quorvel::testing::fileBytes(file(QStringLiteral(".claude/settings.local.json"))).toStdString());
    }
    // Turns the outcome into text: empty after success, the description after a
    // FinalCutRuntimeError. An exception of another type isn't caught here, so it fails the test
    // by itself.
    QString failure()
    {
        try {
            Preparer::prepareSerialized(workspace);
        } catch (const FinalCutRuntimeError &error) {
            return error.description();
        }
        return {};
    }

    quorvel::testing::ScratchDir scratch;
    QString resources;
    QString workspace;
};

TEST_F(FCPClaudeCodeWorkspacePreparerTest, ASeedCopiesSanitisesAndStamps)
{
    ASSERT_EQ(failure(), QString());
    EXPECT_EQ(localSettings(), nlohmann::json::parse(R"({"permissions":{"deny":["Y","X"],"allow":["Z"]}})"));
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".claude/settings.json"))), QByteArray("{\"model\":\"x\"}"));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral(".quorvel/tools/fcpxml_tool.js"))));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral(".quorvel/tools/fcpxml_identity.py"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".quorvel/tools/GenerateToolsAgent.json"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".quorvel/tools/clean_voice.js"))));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral(".claude/skills/editing/SKILL.md"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".claude/skills/generate-tools-guide"))));
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".quorvel/prepare-stamp"))), QByteArray("42-release"));
    // The resources hold nothing by this name, so the seed has to make it as well as mark it
    // executable.
    EXPECT_TRUE(QFileInfo(file(QStringLiteral(".quorvel/bin/remotion"))).isExecutable());
}

// Links an agent planted in place of the folders the seed replaces: the old code removed the
// user's "skills" and "tools" outside the workspace through them.
TEST_F(FCPClaudeCodeWorkspacePreparerTest, PlantedLinksAreReplacedAndNothingOutsideIsTouched)
{
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    for (const char *name : {"skills/mine/SKILL.md", "tools/mine.js", "settings.json", "bin/keep"})
        writeText(outside + QLatin1Char('/') + QLatin1String(name), "the user's\n");
    // Both links lead to the same folder, whose names match what the seed replaces, so a removal
    // or a write that follows either link would show there.
    for (const char *planted : {".quorvel", ".claude"})
        ASSERT_TRUE(QFile::link(outside, file(QLatin1String(planted))));
    ASSERT_EQ(failure(), QString());
    for (const char *name : {"skills/mine/SKILL.md", "tools/mine.js", "settings.json", "bin/keep"})
        EXPECT_EQ(quorvel::testing::fileBytes(outside + QLatin1Char('/') + QLatin1String(name)), QByteArray("the user's\n")) << name;
    // Checking contents alone would miss additions: a stamp written through a link would be a
    // fifth entry. Hidden entries are listed for the same reason.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("bin"), QStringLiteral("settings.json"), QStringLiteral("skills"), QStringLiteral("tools")}));
    for (const char *planted : {".quorvel", ".claude"})
        EXPECT_FALSE(QFileInfo(file(QLatin1String(planted))).isSymLink()) << planted;
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".quorvel/prepare-stamp"))), QByteArray("42-release"));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral(".claude/skills/editing/SKILL.md"))));
}

TEST_F(FCPClaudeCodeWorkspacePreparerTest, AMatchingStampSkipsTheSeedUntilAFileIsAltered)
{
    ASSERT_EQ(failure(), QString());
    // A marker that the seed doesn't supply. It survives a call that skips the copying and
    // disappears when the tools folder is replaced, so it tells which of the two happened.
    writeText(file(QStringLiteral(".quorvel/tools/mine.js")), "// mine\n");
    ASSERT_EQ(failure(), QString());
    EXPECT_TRUE(QFile::exists(file(QStringLiteral(".quorvel/tools/mine.js"))));

    // An agent put the permission prompt back: the next turn reseeds and removes it again.
    writeText(file(QStringLiteral(".claude/settings.local.json")), R"({"permissions":{"defaultMode":"ask"}})");
    ASSERT_EQ(failure(), QString());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".quorvel/tools/mine.js"))));
    EXPECT_FALSE(localSettings().at("permissions").contains("defaultMode"));
}

// An update ships a new build number, often under the same marketing version: the stamp follows
// the build number, so the next turn after an update reseeds.
TEST_F(FCPClaudeCodeWorkspacePreparerTest, TheBuildsOwnStampIsItsBuildNumber)
{
    Preparer::setVersionForTesting(std::nullopt);
    ASSERT_EQ(failure(), QString());
    EXPECT_EQ(quorvel::testing::fileBytes(file(QStringLiteral(".quorvel/prepare-stamp"))),
              (BuildVersion::bundleVersion() + QStringLiteral("-release")).toUtf8());
    // If the two versions were equal, the check above couldn't tell which one the stamp uses.
    EXPECT_NE(BuildVersion::bundleVersion(), BuildVersion::shortVersion());
}

// A version of spaces counts as none. That isn't a failure: the seed completes and just leaves no
// stamp.
TEST_F(FCPClaudeCodeWorkspacePreparerTest, WithoutAVersionNoStampIsWritten)
{
    Preparer::setVersionForTesting(QStringLiteral("  "));
    ASSERT_EQ(failure(), QString());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral(".quorvel/prepare-stamp"))));
}

TEST_F(FCPClaudeCodeWorkspacePreparerTest, MissingOrBrokenResourcesFail)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> breakResources;
        QString message;
    };
    // The messages are compared whole. In the last case, removing editing leaves
    // generate-tools-guide, which the seed leaves out, so the bundle counts as having no skills
    // although a folder is still there.
    const Case cases[] = {
        {"no command-line tool", [](const QString &r) { QFile::remove(r + QStringLiteral("/QuorvelCLI/quorvel")); },
         QStringLiteral("Bundled Quorvel CLI was not available to Claude Code. Rebuild Quorvel so QuorvelCLI is present in app Resources.")},
        {"settings not an object",
         [](const QString &r) { writeText(r + QStringLiteral("/Resources/ClaudeCodeDefaultSettingsLocal.json"), "[1]"); },
         QStringLiteral("Seeded settings.local.json is not a JSON object. Rebuild Quorvel so the bundled Claude settings are valid.")},
        {"support file missing",
         [](const QString &r) { QFile::remove(r + QStringLiteral("/OpenCodeTools/fcpxml_identity.py")); },
         QStringLiteral("Required Claude Code CLI support file missing from OpenCodeTools: fcpxml_identity.py.")},
        {"only the excluded skill",
         [](const QString &r) { QDir(r + QStringLiteral("/OpenCodeSkills.bundle/editing")).removeRecursively(); },
         QStringLiteral("OpenCodeSkills.bundle did not contain any skill directories.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores what the previous case broke, so that a case fails for its own reason. For the
        // first case this repeats the setup gtest has already done.
        SetUp();
        c.breakResources(resources);
        EXPECT_EQ(failure(), c.message);
        // A stamp left by a failed seed could let the next call take the workspace for prepared.
        EXPECT_FALSE(QFile::exists(file(QStringLiteral(".quorvel/prepare-stamp"))));
    }
}

} // namespace
} // namespace quorvel
