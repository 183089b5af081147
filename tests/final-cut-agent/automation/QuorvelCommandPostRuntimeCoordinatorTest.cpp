/*
 * Checks how the coordinator picks a runtime and when it starts it. Tests describe an executable
 * path and a Contents folder, fill that layout on disk where a runtime should be found, set or
 * clear the two environment variables, and then ask for the resolved paths or evaluate Lua. A
 * RuntimeEnvironment is made before each lookup, so variables set in the surrounding shell cannot
 * change the result. The search tests only compare paths, while the last test starts the runtime
 * inside the bundle under binaryDir() and therefore needs that bundle to be built.
 */
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "tests/final-cut-agent/automation/RuntimeTestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Coordinator = QuorvelCommandPostRuntimeCoordinator;

// Sets or clears the two runtime variables for one test and restores them after.
struct RuntimeEnvironment {
    RuntimeEnvironment(const QByteArray &runtime, const QByteArray &native)
        : runtimeVariable("QUORVEL_COMMANDPOST_RUNTIME_DIR", runtime), nativeVariable("QUORVEL_COMMANDPOST_NATIVE_DIR", native)
    {
    }
    ScopedEnvironmentVariable runtimeVariable;
    ScopedEnvironmentVariable nativeVariable;
};

// An application bundle laid out in a scratch folder: the agent in
// Contents/Library/LaunchServices, with a runtime in Contents/Resources and native modules in
// Contents/Frameworks when asked.
struct Bundle {
    // Every path below is derived from this folder, so two Bundle objects never share files.
    ScratchDir scratch;
    QString contents() const { return scratch.filePath("Quorvel.app/Contents"); }
    QString runtime() const { return contents() + "/Resources/CommandPostRuntime"; }
    QString native() const { return contents() + "/Frameworks/CommandPostRuntime"; }
    // Gives paths only and creates nothing, so a Bundle without addRuntime() stands for an
    // installation whose runtime is missing.
    Coordinator::Location location() const { return {contents() + "/Library/LaunchServices/QuorvelFinalCutAgent", contents()}; }

    void addRuntime(bool withExtensions = true) const
    {
        QDir().mkpath(runtime());
        RuntimeFolder::write(runtime() + "/bootstrap.lua", "return { from = 'bundle' }");
        if (withExtensions)
            QDir().mkpath(runtime() + "/extensions");
    }
    // The module file holds just the text "module". That is enough for a search by path, but it
    // could not be loaded, so tests using this folder must not require the module.
    void addNative() const
    {
        QDir().mkpath(native() + "/hs");
        RuntimeFolder::write(native() + "/hs/libaxuielement.dylib", "module");
    }
};

} // namespace

TEST(RuntimeCoordinatorTest, RuntimePathsFollowTheSearchOrder)
{
    Bundle bundle;
    bundle.addRuntime();
    bundle.addNative();
    RuntimeFolder own;
    RuntimeFolder noExtensions;
    QDir(noExtensions.extensions()).removeRecursively();
    RuntimeFolder noModule;
    QFile::remove(noModule.native() + "/hs/libaxuielement.dylib");
    // The expected answer in member order: bootstrap file, extensions folder, native folder. Cases
    // that skip a bad variable come back to exactly these three.
    const Coordinator::RuntimePaths bundled{bundle.runtime() + "/bootstrap.lua", bundle.runtime() + "/extensions", bundle.native()};

    struct Case {
        const char *name;
        QByteArray runtimeVariable;
        QByteArray nativeVariable;
        Coordinator::RuntimePaths expected;
    };
    // The runtime and native folders are chosen independently. With only the runtime variable set,
    // bootstrap and extensions come from that folder while the native modules still come from the
    // bundle.
    const Case cases[] = {
        {"no variables: the bundle's own runtime", {}, {}, bundled},
        {"blank variables are ignored", " \n\t", "", bundled},
        {"the runtime variable wins over the bundle", own.runtime().toUtf8(), {},
         {own.bootstrap(), own.extensions(), bundle.native()}},
        {"both variables, with blanks around them", " " + own.runtime().toUtf8() + "\n", own.native().toUtf8(),
         {own.bootstrap(), own.extensions(), own.native()}},
        {"a runtime without extensions is skipped", noExtensions.runtime().toUtf8(), {}, bundled},
        {"a native folder without the module is skipped", {}, noModule.native().toUtf8(), bundled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop so that its destructor restores the variables before the next case
        // sets its own.
        RuntimeEnvironment environment(c.runtimeVariable, c.nativeVariable);
        EXPECT_EQ(Coordinator(bundle.location()).resolveRuntimePaths(), c.expected);
    }
}

TEST(RuntimeCoordinatorTest, AMissingRuntimeNamesEveryFolderSearchedOnce)
{
    RuntimeEnvironment environment({}, {});
    // The agent path is never created on disk. Its folder is app/bin, and two levels up from there
    // is the scratch root, which is why the list below expects root/Resources and root/Frameworks.
    ScratchDir scratch;
    // Outside a bundle, with the executable two levels below the folder holding Resources.
    const Coordinator coordinator({scratch.filePath("app/bin/agent"), {}});
    try {
        coordinator.resolveRuntimePaths();
        FAIL() << "resolved a runtime that does not exist";
    } catch (const Coordinator::RuntimeError &error) {
        // The searched paths are compared as text, so the root has to be in the same cleaned form
        // as the paths reported.
        const QString root = QDir::cleanPath(scratch.path());
        EXPECT_EQ(error.searchedPaths(), (QStringList{root + "/app/bin/CommandPostRuntime",
                                                      root + "/Resources/CommandPostRuntime",
                                                      root + "/Frameworks/CommandPostRuntime"}));
        EXPECT_TRUE(error.description().startsWith("Embedded CommandPost runtime was not found. Searched: "));
    }

    // For the agent in Contents/Library/LaunchServices, the bundle's resources folder and the
    // one two levels up are one place, listed once.
    Bundle bundle;
    // Going two levels up from Contents/Library/LaunchServices gives Contents again. The resources
    // folder therefore comes up twice in the search but appears once, at its first position,
    // leaving three entries.
    try {
        Coordinator(bundle.location()).resolveRuntimePaths();
        FAIL();
    } catch (const Coordinator::RuntimeError &error) {
        EXPECT_EQ(error.searchedPaths(), (QStringList{bundle.runtime(), bundle.contents() + "/Library/LaunchServices/CommandPostRuntime",
                                                      bundle.native()}));
    }
}

TEST(RuntimeCoordinatorTest, StartsOnceAndEvaluationStartsOnDemand)
{
    RuntimeEnvironment environment({}, {});
    Bundle bundle;
    // No runtime exists yet, so evaluating must fail in the search. The error reaches the caller
    // with the same text as from resolveRuntimePaths().
    Coordinator missing(bundle.location());
    try {
        missing.evaluateLua("return 1");
        FAIL();
    } catch (const Coordinator::RuntimeError &error) {
        EXPECT_TRUE(error.description().startsWith("Embedded CommandPost runtime was not found. Searched: "));
    }

    bundle.addRuntime();
    bundle.addNative();
    Coordinator coordinator(bundle.location());
    // Evaluated before any explicit start, so the answer 42 proves that evaluateLua() starts the
    // runtime itself. The startIfNeeded() call after it then only hands back the report of that
    // start.
    EXPECT_EQ(coordinator.evaluateLua("return 40 + 2").toLongLong(), 42);
    const QVariantMap report = coordinator.startIfNeeded();
    EXPECT_EQ(report.value("from").toString(), "bundle");
    // Once started, the files are not consulted again.
    QDir(bundle.contents()).removeRecursively();
    EXPECT_EQ(coordinator.startIfNeeded(), report);
    try {
        // A nil result is an error with code 4 here, whereas the host's own evaluateLua() returns
        // an invalid QVariant for it.
        coordinator.evaluateLua("return nil");
        FAIL();
    } catch (const QuorvelCommandPostRuntimeError &error) {
        EXPECT_EQ(error.code(), 4);
    }
}

TEST(RuntimeCoordinatorTest, TheBuiltRuntimeLoadsItsModules)
{
    RuntimeEnvironment environment({}, {});
    const QString contents = binaryDir() + "/Quorvel.app/Contents";
    // Here the executable is in Contents/MacOS rather than Contents/Library/LaunchServices, and
    // the native folder must still resolve to the one in Contents/Frameworks.
    Coordinator coordinator({contents + "/MacOS/QuorvelFinalCutAgent", contents});
    const QVariantMap report = coordinator.startIfNeeded();
    EXPECT_EQ(report.value("lua").toString(), "Lua 5.4");
    EXPECT_EQ(report.value("nativeModulesPath").toString(), contents + "/Frameworks/CommandPostRuntime");

    // A require that fails raises an error, so the whole chunk fails if one of the four modules
    // does not load, even for the keys that are not compared below. Taking the length of
    // runningApplications() likewise raises an error if it returns nil.
    const QVariantMap probe = coordinator.evaluateLua(R"(
        local ax = require("hs.axuielement")
        local app = require("hs.application")
        local fcp = require("cp.apple.finalcutpro")
        local mentions = require("quorvel.timeline_mentions")
        return { lua = _VERSION, ax = type(ax), app = type(app), runningApplications = #app.runningApplications(),
                 systemElement = type(ax.systemWideElement()), finalCutWrapper = type(fcp),
                 typedAdapter = type(mentions.dispatch), role = ax.systemWideElement():attributeValue("AXRole") }
    )").toMap();
    EXPECT_EQ(probe.value("systemElement").toString(), "userdata");
    EXPECT_EQ(probe.value("typedAdapter").toString(), "function");
    EXPECT_EQ(probe.value("role").toString(), "AXSystemWide");
}
