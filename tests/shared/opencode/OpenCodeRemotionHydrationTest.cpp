#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "shared/opencode/OpenCodeRemotionHydration.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/LoggedText.h"

#include <thread>

namespace quorvel::testing {
namespace {

namespace Remotion = OpenCodeRemotionHydration;

class OpenCodeRemotionHydrationTest : public OpenCodeManagerFixture {
protected:
    Remotion::HydrationSettings settings() const
    {
        Remotion::HydrationSettings made{workspace, nodeBin(), scratch.filePath(QStringLiteral("npm-cache")),
                                         scratch.filePath(QStringLiteral("home"))};
        made.npmTimeout = std::chrono::seconds(30);
        return made;
    }
    QString remotion() const { return Remotion::projectDirectory(workspace); }
    static bool logContains(const QString &text)
    {
        return eventually([&] { return loggedText().contains(text); }, std::chrono::seconds(3));
    }
};

TEST_F(OpenCodeRemotionHydrationTest, FreshWorkspaceGetsTheTemplateAndOneFullInstall)
{
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    Remotion::hydrate(settings());
    EXPECT_EQ(npmRuns(), QStringList{QStringLiteral("install --no-audit --no-fund")});
    EXPECT_EQ(Remotion::installedPackageVersion(remotion(), {QStringLiteral("remotion")}), QStringLiteral("4.0.300"));
    EXPECT_TRUE(logContains(QStringLiteral("[OpenCodeManager] ✅ Remotion dependency hydration complete")));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("Remotion dependency repair succeeded")));
    EXPECT_FALSE(loggedText().contains(QStringLiteral("Failed to read/parse package.json"))); // a clean run reads every manifest

    // A second run finds everything in place and runs nothing.
    Remotion::hydrate(settings());
    EXPECT_EQ(npmRuns().size(), 1);
    EXPECT_TRUE(logContains(QStringLiteral("[OpenCodeManager] ✅ Remotion dependencies already hydrated")));
}

TEST_F(OpenCodeRemotionHydrationTest, ADeclaredPackageOfAnotherVersionIsReinstalledPinned)
{
    env.set("FAKE_NPM_MEDIA_VERSION", "4.0.1");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    Remotion::hydrate(settings());
    EXPECT_EQ(npmRuns(), (QStringList{QStringLiteral("install --no-audit --no-fund"),
                                      QStringLiteral("install --no-audit --no-fund --save-exact @remotion/media@4.0.300"),
                                      // media did not match before the repair, so its own repair follows
                                      QStringLiteral("install --no-audit --no-fund --no-save @remotion/media@4.0.300")}));
    EXPECT_TRUE(Remotion::versionMismatches(remotion()).isEmpty());
    EXPECT_TRUE(logContains(QStringLiteral("[RemotionHydration] Remotion dependency repair succeeded; starting OpenCode")));
}

TEST_F(OpenCodeRemotionHydrationTest, AFailingInstallIsReportedAndTheLaunchGoesOn)
{
    env.set("FAKE_NPM_FAIL", "1");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    Remotion::hydrate(settings());
    EXPECT_TRUE(logContains(QStringLiteral("Configuration error: Failed to install Remotion template dependencies in ") + remotion()));
    EXPECT_TRUE(logContains(QStringLiteral("remotion package missing after dependency hydration in ") + remotion()
                            + QStringLiteral("; starting OpenCode anyway")));
    // The reader of the installed version says which manifest it could not read.
    EXPECT_TRUE(logContains(QStringLiteral("[WARN] [OpenCode] Failed to read/parse package.json at ") + remotion()
                            + QStringLiteral("/node_modules/remotion/package.json: ")));
}

TEST_F(OpenCodeRemotionHydrationTest, TwoHydrationsOfOneWorkspaceDoNotOverlap)
{
    env.set("FAKE_NPM_SLEEP", "0.4");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    std::thread first([this] { Remotion::hydrate(settings()); });
    std::thread second([this] { Remotion::hydrate(settings()); });
    first.join();
    second.join();
    // The second waited for the first and then found the project hydrated.
    EXPECT_EQ(npmRuns(), QStringList{QStringLiteral("install --no-audit --no-fund")});
}

TEST(OpenCodeRemotionRepairSpecs, OnlyPlainVersionsOfDeclaredPackagesReachNpm)
{
    const QSet<QString> declared{QStringLiteral("@remotion/media"), QStringLiteral("@remotion/player")};
    const QList<Remotion::RemotionVersionMismatch> mismatches{
        {QStringLiteral("@remotion/player"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/media"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/media"), QStringLiteral("4.0.2"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/cli"), QStringLiteral("4.0.1"), QStringLiteral("4.0.300")},
        {QStringLiteral("@remotion/player"), QStringLiteral("1"), QStringLiteral("--registry=http://example.test")},
        {QStringLiteral("@remotion/player"), QStringLiteral("1"), QStringLiteral("4.0.0 --global")},
    };
    EXPECT_EQ(Remotion::repairSpecs(mismatches, declared),
              (QStringList{QStringLiteral("@remotion/media@4.0.300"), QStringLiteral("@remotion/player@4.0.300")}));
    EXPECT_EQ(mismatches.first().description(), QStringLiteral("@remotion/player=4.0.1 (expected 4.0.300)"));
}

TEST_F(OpenCodeRemotionHydrationTest, AnExistingProjectKeepsItsFilesAndLosesOnlyLegacyOnes)
{
    writeText(remotion() + QStringLiteral("/package.json"), R"({"dependencies":{}})");
    writeText(remotion() + QStringLiteral("/src/TransitionRoot.tsx"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/compositions/TransitionComposition.tsx"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/transitions/registry.ts"), "legacy\n");
    writeText(remotion() + QStringLiteral("/src/transitions/mine.tsx"), "user\n");
    writeText(remotion() + QStringLiteral("/src/Mine.tsx"), "user\n");
    Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/TransitionRoot.tsx")));
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/compositions")));
    EXPECT_TRUE(QFileInfo::exists(remotion() + QStringLiteral("/src/transitions/mine.tsx")));
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/transitions/registry.ts")));
    EXPECT_TRUE(QFileInfo::exists(remotion() + QStringLiteral("/src/Mine.tsx")));
    EXPECT_FALSE(QFileInfo::exists(remotion() + QStringLiteral("/src/index.ts")));

    QFile::remove(remotion() + QStringLiteral("/package.json"));
    try {
        Remotion::copyBundledRemotionTemplate(workspace, [](const QString &) {});
        ADD_FAILURE() << "an invalid project was accepted";
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Configuration error: Existing Remotion template directory is invalid: ") + remotion());
    }
}

} // namespace
} // namespace quorvel::testing
