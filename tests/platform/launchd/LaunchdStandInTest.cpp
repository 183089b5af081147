#include "platform/foundation/PropertyList.h"
#include "platform/launchd/LaunchdStandIn.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString target(const QString &label)
{
    return QStringLiteral("gui/%1/").arg(::getuid()) + label;
}

void writePlist(const QString &path, const QVariantMap &plist)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(PropertyList::serialize(plist));
}

class LaunchdStandInTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    ScopedEnvironment folder{"QUORVEL_LAUNCHD_DIR", scratch.filePath("launchd").toLocal8Bit()};
};

} // namespace

TEST_F(LaunchdStandInTest, LaunchctlAnswersInItsOwnWords)
{
    const CommandResult unknown = LaunchdStandIn::launchctl({"print", target("com.example.none")});
    EXPECT_EQ(unknown.status, 113);
    EXPECT_TRUE(unknown.standardError.startsWith("Could not find service \"com.example.none\""));
    EXPECT_EQ(LaunchdStandIn::launchctl({"bootout", target("com.example.none")}).status, 3);
    EXPECT_EQ(LaunchdStandIn::launchctl({"kickstart", "-x", target("a")}).status, 64);
    EXPECT_EQ(LaunchdStandIn::launchctl({"print", "system/com.example.none"}).status, 64) << "only this user's domain";

    // A loose job whose program cannot be found fails to spawn, and print says so.
    const QString plist = scratch.filePath("LaunchAgents/missing.plist");
    writePlist(plist, {{"Label", "com.example.missing"}, {"Program", scratch.filePath("no-such-program")}});
    LaunchdStandIn::loadLooseAgent(plist);
    EXPECT_NE(LaunchdStandIn::launchctl({"kickstart", "-k", target("com.example.missing")}).status, 0);
    const CommandResult print = LaunchdStandIn::launchctl({"print", target("com.example.missing")});
    EXPECT_EQ(print.status, 0);
    EXPECT_TRUE(print.standardOutput.contains("job state = spawn failed"));
    EXPECT_TRUE(print.standardOutput.contains("resolve program"));
    EXPECT_FALSE(print.standardOutput.contains("program = ")) << "no program line for a program that is not there";

    // Booting out by the file's path removes the job it loaded, and only that one.
    EXPECT_EQ(LaunchdStandIn::launchctl({"bootout", QStringLiteral("gui/%1").arg(::getuid()), scratch.filePath("other.plist")}).status, 5);
    EXPECT_EQ(LaunchdStandIn::launchctl({"bootout", QStringLiteral("gui/%1").arg(::getuid()), plist}).status, 0);
    EXPECT_EQ(LaunchdStandIn::launchctl({"print", target("com.example.missing")}).status, 113);
}

TEST_F(LaunchdStandInTest, AgentServiceRegistersRunsAndStops)
{
    const QString bundle = scratch.filePath("App.app");
    const QString plistName = "com.example.agent.plist";
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notFound);
    // The agent is a real program that runs until it is stopped, started without arguments:
    // yes(1), its output going to /dev/null as a job's does.
    const QString program = bundle + "/Contents/Library/LaunchServices/agent";
    QDir().mkpath(QFileInfo(program).path());
    QFile::link("/usr/bin/yes", program);
    writePlist(bundle + "/Contents/Library/LaunchAgents/" + plistName,
               {{"Label", "com.example.agent"}, {"BundleProgram", "Contents/Library/LaunchServices/agent"}});
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notRegistered);

    LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app");
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::enabled);
    LaunchdStandIn::setRequiresApproval("com.example.agent", true);
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::requiresApproval);
    LaunchdStandIn::setRequiresApproval("com.example.agent", false);

    ASSERT_EQ(LaunchdStandIn::launchctl({"kickstart", "-k", target("com.example.agent")}).status, 0);
    const auto pid = LaunchdStandIn::runningProcess("com.example.agent");
    ASSERT_TRUE(pid);
    const CommandResult print = LaunchdStandIn::launchctl({"print", target("com.example.agent")});
    EXPECT_TRUE(print.standardOutput.contains("job state = running"));
    EXPECT_TRUE(print.standardOutput.contains("managed_by = com.apple.xpc.ServiceManagement"));
    EXPECT_TRUE(print.standardOutput.contains("parent bundle identifier = com.example.app"));
    EXPECT_TRUE(print.standardOutput.contains("program identifier = Contents/Library/LaunchServices/agent"));

    LaunchdStandIn::unregisterAgent(bundle, plistName);
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notRegistered);
    EXPECT_TRUE(eventually([&] { return ::kill(pid_t(*pid), 0) != 0; })) << "the job's program was stopped";
    EXPECT_THROW(LaunchdStandIn::unregisterAgent(bundle, plistName), LaunchdError);
}

TEST(ExtensionRegistryTest, ListsElectsAndIgnores)
{
    ScratchDir scratch;
    QFile::remove(ExtensionRegistry::registryFile());
    const auto copy = [&](const QString &name, const QString &identifier) {
        const QString path = scratch.filePath(name + ".appex");
        writePlist(path + "/Contents/Info.plist", {{"CFBundleIdentifier", identifier}});
        return path;
    };
    const QString first = copy("first", "com.example.ext");
    const QString second = copy("second", "com.example.ext");
    EXPECT_NE(ExtensionRegistry::pluginkit({"-a", scratch.filePath("none.appex")}).status, 0);
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-a", first}).status, 0);
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-a", second}).status, 0);
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.ext"}).standardOutput, "?    com.example.ext(1.0)\n");

    ASSERT_EQ(ExtensionRegistry::pluginkit({"-e", "use", "-i", "com.example.ext"}).status, 0);
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-A", "-vvv", "-i", "com.example.ext"}).standardOutput,
              "=    com.example.ext(1.0)\n\t    Path = " + first + "\n+    com.example.ext(1.0)\n\t    Path = " + second + "\n")
        << "the newest copy is elected";

    ASSERT_EQ(ExtensionRegistry::pluginkit({"-e", "ignore", "-i", "com.example.ext"}).status, 0);
    EXPECT_TRUE(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.ext"}).standardOutput.startsWith("-"));
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-r", first}).status, 0);
    EXPECT_NE(ExtensionRegistry::pluginkit({"-r", first}).status, 0);
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.other"}).standardOutput, "");
    EXPECT_EQ(ExtensionRegistry::pluginkit({"--bogus"}).status, 64);
    QFile::remove(ExtensionRegistry::registryFile());
}
