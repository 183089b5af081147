#include "platform/foundation/PropertyList.h"
#include "platform/launchd/LaunchdStandIn.h"
#include "platform/launchd/SystemdUserUnits.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Builds the service target launchctl takes for a job of the current user: with user id 1000, the
// label "a" gives "gui/1000/a".
QString target(const QString &label)
{
    return QStringLiteral("gui/%1/").arg(::getuid()) + label;
}

// Must return void, since ASSERT_TRUE leaves the function with a bare return. A failed open is
// recorded as a fatal failure, but it ends this helper alone and the caller carries on.
void writePlist(const QString &path, const QVariantMap &plist)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(PropertyList::serialize(plist));
}

class LaunchdStandInTest : public ::testing::Test {
protected:
    // Declared before the variable below, whose value is a path inside it: members are initialised
    // in declaration order and destroyed in reverse.
    ScratchDir scratch;
    ScopedEnvironment folder{"QUORVEL_LAUNCHD_DIR", scratch.filePath("launchd").toLocal8Bit()};

    // An application bundle whose agent, a real program that runs until it is stopped (yes(1),
    // its output going to /dev/null as a job's does), is named by its LaunchAgent property list.
    // Its folder's name holds a space, as an installation's may.
    QString makeBundle(const QString &plistName, bool runAtLoad)
    {
        const QString bundle = scratch.filePath("My App.app");
        const QString program = bundle + "/Contents/Library/LaunchServices/agent";
        QDir().mkpath(QFileInfo(program).path());
        // A symbolic link is enough for the agent to have a path of its own inside the bundle. Its
        // folder has to exist first, hence the mkpath above.
        QFile::link("/usr/bin/yes", program);
        QVariantMap plist{{"Label", "com.example.agent"}, {"BundleProgram", "Contents/Library/LaunchServices/agent"}};
        // The key is left out rather than set to false, so the plain case tests a property list
        // that says nothing about loading.
        if (runAtLoad)
            plist.insert("RunAtLoad", true);
        writePlist(bundle + "/Contents/Library/LaunchAgents/" + plistName, plist);
        return bundle;
    }
};

// A user manager's private socket in a scratch runtime folder, and the fake systemctl first on PATH.
class SystemdUserManager {
public:
    // The initialisers depend on their order. The runtime folder must exist as an object before
    // its path goes into XDG_RUNTIME_DIR, and the old PATH is read while its replacement is being
    // built, so programs other than systemctl are still found behind the scratch folder.
    explicit SystemdUserManager(const ScratchDir &scratch)
        : m_runtime("XDG_RUNTIME_DIR", m_sockets.path().toLocal8Bit()),
          m_path("PATH", (scratch.filePath("bin") + ":" + qgetenv("PATH")).toLocal8Bit()),
          m_log("FAKE_SYSTEMCTL_LOG", scratch.filePath("systemctl.log").toLocal8Bit())
    {
        QDir().mkpath(m_sockets.filePath("systemd"));
        QDir().mkpath(scratch.filePath("bin"));
        // The link must carry the name "systemctl", because a search along PATH goes by file name.
        QFile::link(fakePath("systemctl"), scratch.filePath("bin/systemctl"));
        // Binding is what creates the socket's file at systemd/private. Nothing listens or accepts
        // on it: the tests need the file to be there, not a conversation.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = m_sockets.filePath("systemd/private").toLocal8Bit();
        // The address was zeroed and one byte is held back, so the copied path stays terminated.
        // The folder's path has to be short enough for sun_path, or the name bound would be a cut
        // one.
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        m_logPath = scratch.filePath("systemctl.log");
    }
    ~SystemdUserManager() { ::close(m_socket); }

    // Reads the log afresh at each call and gives one entry per line, oldest first. A log that is
    // not there yet gives an empty list, so a count taken before the first call is 0, while last()
    // needs at least one entry.
    QStringList calls() const
    {
        QFile log(m_logPath);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Stays first among the members, since m_runtime is initialised from its path.
    const SocketDir m_sockets;
    ScopedEnvironment m_runtime;
    ScopedEnvironment m_path;
    ScopedEnvironment m_log;
    QString m_logPath;
    int m_socket = -1;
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
    // The failed start does not unload the job: print still finds it with status 0 and reports why
    // it did not run.
    EXPECT_NE(LaunchdStandIn::launchctl({"kickstart", "-k", target("com.example.missing")}).status, 0);
    const CommandResult print = LaunchdStandIn::launchctl({"print", target("com.example.missing")});
    EXPECT_EQ(print.status, 0);
    EXPECT_TRUE(print.standardOutput.contains("job state = spawn failed"));
    EXPECT_TRUE(print.standardOutput.contains("resolve program"));
    EXPECT_FALSE(print.standardOutput.contains("program = ")) << "no program line for a program that is not there";

    // Booting out by the file's path removes the job it loaded, and only that one.
    EXPECT_EQ(LaunchdStandIn::launchctl({"bootout", QStringLiteral("gui/%1").arg(::getuid()), scratch.filePath("other.plist")}).status, 5);
    // The form with a path names the bare domain, "gui/<uid>", with no label after it. The path
    // that loaded nothing gave 5 and left the job alone, so this one can still succeed.
    EXPECT_EQ(LaunchdStandIn::launchctl({"bootout", QStringLiteral("gui/%1").arg(::getuid()), plist}).status, 0);
    EXPECT_EQ(LaunchdStandIn::launchctl({"print", target("com.example.missing")}).status, 113);
}

// Walks one agent through its states in order: not found without a bundle, not registered once the
// property list is there, enabled, held for approval, enabled again, running, and back to not
// registered.
TEST_F(LaunchdStandInTest, AgentServiceRegistersRunsAndStops)
{
    const QString plistName = "com.example.agent.plist";
    EXPECT_EQ(LaunchdStandIn::status(scratch.filePath("App.app"), plistName), AgentServiceStatus::notFound);
    const QString bundle = makeBundle(plistName, false);
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notRegistered);

    LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app");
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::enabled);
    EXPECT_FALSE(LaunchdStandIn::runningProcess("com.example.agent")) << "without RunAtLoad only a kickstart starts it";
    LaunchdStandIn::setRequiresApproval("com.example.agent", true);
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::requiresApproval);
    LaunchdStandIn::setRequiresApproval("com.example.agent", false);

    ASSERT_EQ(LaunchdStandIn::launchctl({"kickstart", "-k", target("com.example.agent")}).status, 0);
    // Kept for the end of the test, where the job is gone and its pid can no longer be asked for.
    const auto pid = LaunchdStandIn::runningProcess("com.example.agent");
    ASSERT_TRUE(pid);
    const CommandResult print = LaunchdStandIn::launchctl({"print", target("com.example.agent")});
    EXPECT_TRUE(print.standardOutput.contains("job state = running"));
    EXPECT_TRUE(print.standardOutput.contains("managed_by = com.apple.xpc.ServiceManagement"));
    EXPECT_TRUE(print.standardOutput.contains("parent bundle identifier = com.example.app"));
    EXPECT_TRUE(print.standardOutput.contains("program identifier = Contents/Library/LaunchServices/agent"));

    LaunchdStandIn::unregisterAgent(bundle, plistName);
    // The property list is still in the bundle, so the answer is notRegistered and not notFound.
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notRegistered);
    // Signal 0 delivers nothing and merely asks whether the process exists. An exited child still
    // counts until it has been reaped, so the check is repeated until it fails rather than made
    // once.
    EXPECT_TRUE(eventually([&] { return ::kill(pid_t(*pid), 0) != 0; })) << "the job's program was stopped";
    EXPECT_THROW(LaunchdStandIn::unregisterAgent(bundle, plistName), LaunchdError);
}

TEST_F(LaunchdStandInTest, ARunAtLoadAgentRunsAsSoonAsItIsRegistered)
{
    const QString plistName = "com.example.agent.plist";
    const QString bundle = makeBundle(plistName, true);
    LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app");
    const auto pid = LaunchdStandIn::runningProcess("com.example.agent");
    ASSERT_TRUE(pid) << "registering started the agent, with no kickstart";
    EXPECT_TRUE(LaunchdStandIn::launchctl({"print", target("com.example.agent")}).standardOutput.contains("job state = running"));
    LaunchdStandIn::unregisterAgent(bundle, plistName);
    EXPECT_TRUE(eventually([&] { return ::kill(pid_t(*pid), 0) != 0; }));
}

TEST_F(LaunchdStandInTest, TheUserUnitsServeTheAgentOnlyWhenTheyRunItsProgram)
{
    const QString plistName = "com.example.agent.plist";
    const QString bundle = makeBundle(plistName, true);
    const SystemdUserManager manager(scratch);
    ASSERT_TRUE(SystemdUserUnits::managerRuns());

    // The installed units run this very agent: registering enables the socket unit, and the
    // manager, not a process of ours, runs the agent.
    {
        const ScopedEnvironment units("FAKE_SYSTEMCTL_EXEC_START", (bundle + "/Contents/Library/LaunchServices/agent").toLocal8Bit());
        LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app");
        EXPECT_TRUE(manager.calls().contains("--user enable --now com.example.agent.socket")) << manager.calls().join('|').toStdString();
        // The bundle asks for RunAtLoad, yet no supervised process appears: starting one as well
        // would leave two agents.
        EXPECT_FALSE(LaunchdStandIn::runningProcess("com.example.agent"));
        EXPECT_TRUE(LaunchdStandIn::launchctl({"print", target("com.example.agent")}).standardOutput.contains("job state = waiting"))
            << "a socket-activated agent waits for its first connection";
        ASSERT_EQ(LaunchdStandIn::launchctl({"kickstart", "-k", target("com.example.agent")}).status, 0);
        EXPECT_EQ(manager.calls().last(), "--user restart com.example.agent.service");
        // The socket unit is disabled and the service is stopped last. The other way round, a
        // connection arriving in between could start the service again.
        LaunchdStandIn::unregisterAgent(bundle, plistName);
        EXPECT_TRUE(manager.calls().contains("--user disable --now com.example.agent.socket"));
        EXPECT_EQ(manager.calls().last(), "--user stop com.example.agent.service");
    }
    // Units of another installation (or none) never run in this bundle's place: the agent runs as
    // a supervised process.
    for (const char *other : {"/opt/Other.app/Contents/Library/LaunchServices/agent", ""}) {
        SCOPED_TRACE(other);
        // The empty entry stands for no installed unit: it becomes nullopt, not a variable holding
        // an empty text.
        const ScopedEnvironment units("FAKE_SYSTEMCTL_EXEC_START", *other ? std::optional<QByteArray>(other) : std::nullopt);
        // The log keeps growing through the test and already holds an "enable" from the block
        // above, so each round looks only at the lines added after this count.
        const qsizetype before = manager.calls().size();
        LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app");
        const QStringList calls = manager.calls().mid(before);
        EXPECT_FALSE(calls.join('|').contains("enable")) << calls.join('|').toStdString();
        const auto pid = LaunchdStandIn::runningProcess("com.example.agent");
        // Not an ASSERT, so that the agent is unregistered even if this fails and the next round
        // does not start with it registered. The pid is therefore tested again before it is
        // dereferenced.
        EXPECT_TRUE(pid);
        LaunchdStandIn::unregisterAgent(bundle, plistName);
        if (pid) {
            EXPECT_TRUE(eventually([&] { return ::kill(pid_t(*pid), 0) != 0; }));
        }
    }
    // A manager that cannot enable the units leaves nothing registered.
    const ScopedEnvironment units("FAKE_SYSTEMCTL_EXEC_START", (bundle + "/Contents/Library/LaunchServices/agent").toLocal8Bit());
    // The units match the bundle again, which sends registration down the enabling route, where
    // this makes it fail.
    const ScopedEnvironment failing("FAKE_SYSTEMCTL_FAIL_ENABLE", "1");
    EXPECT_THROW(LaunchdStandIn::registerAgent(bundle, plistName, "com.example.app"), LaunchdError);
    EXPECT_EQ(LaunchdStandIn::status(bundle, plistName), AgentServiceStatus::notRegistered);
}

// Follows two copies of one extension through adding, electing, ignoring and removing. The first
// column of a listing carries the state: "?" before an election, "+" for the elected copy, "=" for
// the other one, "-" once ignored.
TEST(ExtensionRegistryTest, ListsElectsAndIgnores)
{
    ScratchDir scratch;
    // Entries left by an earlier run, for instance one that stopped at an ASSERT, would change the
    // listings below.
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
    // Two copies are registered, but without -A the listing has one line for the identifier. The
    // property lists give no version, and it shows as 1.0.
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.ext"}).standardOutput, "?    com.example.ext(1.0)\n");

    ASSERT_EQ(ExtensionRegistry::pluginkit({"-e", "use", "-i", "com.example.ext"}).status, 0);
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-A", "-vvv", "-i", "com.example.ext"}).standardOutput,
              "=    com.example.ext(1.0)\n\t    Path = " + first + "\n+    com.example.ext(1.0)\n\t    Path = " + second + "\n")
        << "the newest copy is elected";

    ASSERT_EQ(ExtensionRegistry::pluginkit({"-e", "ignore", "-i", "com.example.ext"}).status, 0);
    EXPECT_TRUE(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.ext"}).standardOutput.startsWith("-"));
    ASSERT_EQ(ExtensionRegistry::pluginkit({"-r", first}).status, 0);
    // Removing the same copy twice fails the second time, whereas asking for an identifier nobody
    // registered is simply an empty listing.
    EXPECT_NE(ExtensionRegistry::pluginkit({"-r", first}).status, 0);
    EXPECT_EQ(ExtensionRegistry::pluginkit({"-m", "-i", "com.example.other"}).standardOutput, "");
    EXPECT_EQ(ExtensionRegistry::pluginkit({"--bogus"}).status, 64);
    QFile::remove(ExtensionRegistry::registryFile());
}
