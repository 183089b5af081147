/*
 * Checks how an OpenCode server is launched and what is recorded about it: the choice of spawn
 * policy, the settings of an external launcher, redacted diagnostics, the runtime bridge file, and
 * whole starts and stops through a launcher. The first tests call the support functions directly
 * with a prepared environment. The later ones point a manager at FakeLauncher, which takes the
 * launch and stop requests over loopback HTTP, starts a real child process and records what it was
 * sent. Its handlers and the tests share those records under one mutex, which a test must release
 * before it triggers another request.
 */
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "platform/foundation/DecodingError.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessTable.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"
#include "shared/opencode/OpenCodeDiagnostics.h"
#include "shared/opencode/OpenCodeLaunchSupport.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/FileContents.h"

#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

namespace quorvel::testing {
namespace {

// An explicit setting wins over the process kind: the first row is a broker, which by itself would
// get the portable policy, yet it gets full_private. An unknown value falls back to portable and
// not to the default of the process, since the application without a setting gets full_private.
TEST(OpenCodeSpawnPolicy, ComesFromTheSettingThenTheForceFlagThenTheProcessKind)
{
    struct Case {
        const char *name;
        const char *policy;
        const char *force;
        bool broker;
        const char *expected;
        bool logsUnknown;
    };
    const Case cases[] = {
        {"named with blanks and capitals", "  Full-Private ", nullptr, true, "full_private", false},
        {"none", "none", nullptr, false, "portable", false},
        {"alias of the role policy", "taskpolicy", nullptr, false, "taskpolicy_app", false},
        {"unknown value", " Turbo ", nullptr, false, "portable", true},
        {"background agent forced", nullptr, "YES", true, "full_private", false},
        {"background agent", nullptr, nullptr, true, "portable", false},
        {"application", nullptr, nullptr, false, "full_private", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentGuard env;
        // A null entry removes the variable, so that a value inherited from the surrounding shell
        // cannot decide the row.
        c.policy ? env.set("QUORVEL_OPENCODE_SPAWN_POLICY", c.policy) : env.unset("QUORVEL_OPENCODE_SPAWN_POLICY");
        c.force ? env.set("QUORVEL_OPENCODE_FORCE_PRIVATE_SPAWN_ATTRIBUTES", c.force)
                : env.unset("QUORVEL_OPENCODE_FORCE_PRIVATE_SPAWN_ATTRIBUTES");
        c.broker ? env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1") : env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        QStringList lines;
        const auto policy = OpenCodeLaunchSupport::chooseSpawnPolicy([&](const QString &line) { lines += line; });
        EXPECT_EQ(policy.name, QLatin1String(c.expected));
        // The unknown value is logged in its normalised form: " Turbo " appears as turbo.
        EXPECT_EQ(lines.contains(QStringLiteral("[OpenCodeManager] Unknown QUORVEL_OPENCODE_SPAWN_POLICY=turbo; using portable policy")),
                  c.logsUnknown);
    }
}

TEST(OpenCodeExternalLauncherConfiguration, AcceptsOnlyPlainHttpToThisMachineInTheBackgroundAgent)
{
    struct Case {
        const char *name;
        bool broker;
        const char *url;
        const char *token;
        bool configured;
        // Set only where the address itself is turned down. An empty token or an application
        // process also yields no configuration, but without a log line.
        bool logsRefusal;
    };
    const Case cases[] = {
        {"localhost with a token", true, " http://localhost:7001/prefix ", "t", true, false},
        {"another loopback address", true, "http://127.0.0.2:7001", "t", false, true},
        {"https", true, "https://127.0.0.1:7001", "t", false, true},
        {"IPv6 loopback", true, "http://[::1]:7001", "t", false, true},
        {"the scheme in capitals", true, "HTTP://127.0.0.1:8080", "t", false, true},
        {"the host in capitals", true, "http://LOCALHOST:8080/x", "t", false, true},
        {"a user before the host", true, "http://me@localhost:8080", "t", true, false},
        {"empty token", true, "http://127.0.0.1:7001", "  ", false, false},
        {"application process", false, "http://127.0.0.1:7001", "t", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentGuard env;
        c.broker ? env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "true") : env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        env.set("QUORVEL_OPENCODE_LAUNCHER_URL", c.url);
        env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", c.token);
        QStringList lines;
        const auto config = OpenCodeLaunchSupport::externalLauncherConfiguration([&](const QString &line) { lines += line; });
        EXPECT_EQ(config.has_value(), c.configured);
        EXPECT_EQ(!lines.isEmpty(), c.logsRefusal);
        if (c.logsRefusal) {
            // The message quotes the address trimmed but otherwise unchanged, with its capitals.
            EXPECT_EQ(lines.first(), QStringLiteral("[OpenCodeManager] Ignoring non-loopback QUORVEL_OPENCODE_LAUNCHER_URL=")
                                         + QString::fromLatin1(c.url).trimmed());
        }
    }
}

TEST(OpenCodeEnvironmentRedaction, HidesEveryCredentialNameAndWritesOneJSONLine)
{
    // A name is judged by the letters in it and not by whole words: my_monkey_setting holds "key"
    // inside "monkey" and is expected to be hidden too.
    const QMap<QString, QString> environment{{QStringLiteral("QUORVEL_API_KEY"), QStringLiteral("k")},
                                             {QStringLiteral("OPENCODE_SERVER_PASSWORD"), QStringLiteral("p")},
                                             {QStringLiteral("my_monkey_setting"), QStringLiteral("m")},
                                             {QStringLiteral("PATH"), QStringLiteral("/bin")},
                                             {QStringLiteral("HOME"), QStringLiteral("/home/x")}};
    // The expected text fixes the order of the names as well. Capitals sort before small letters,
    // which puts my_monkey_setting last.
    EXPECT_EQ(OpenCodeDiagnostics::jsonLine(QStringLiteral("environment.redacted"), OpenCodeDiagnostics::redactedEnvironment(environment)),
              QStringLiteral(R"(environment.redacted={"HOME":"/home/x","OPENCODE_SERVER_PASSWORD":"<redacted>",)"
                             R"("PATH":"/bin","QUORVEL_API_KEY":"<redacted>","my_monkey_setting":"<redacted>"})"));
    EXPECT_EQ(OpenCodeDiagnostics::jsonLine(QStringLiteral("environment.redacted"), {}), QStringLiteral("environment.redacted={}"));
    EXPECT_EQ(OpenCodeLaunchSupport::makeServerPassword().size(), 64);
}

// A diagnostics file that cannot be written is reported in the application's log; the background
// agent, whose diagnostics files are its only record, reports it nowhere.
TEST(OpenCodeDiagnosticsFile, AnUnwritableFileIsReportedOnlyByTheApplication)
{
    struct Case {
        const char *name;
        ProcessRole role;
        // The broker variable alone makes a process count as the background agent, even when its
        // role says application.
        const char *brokerEnvironment;
        bool reported;
    };
    const Case cases[] = {
        {"the application", ProcessRole::application, nullptr, true},
        {"the background agent's process", ProcessRole::backgroundAgent, nullptr, false},
        {"the broker the background agent starts", ProcessRole::application, "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        EnvironmentGuard env;
        env.set("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());
        c.brokerEnvironment ? env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", c.brokerEnvironment)
                            : env.unset("QUORVEL_FINAL_CUT_AGENT_BROKER");
        setProcessRole(c.role);
        // The role belongs to the whole process, so it is put back at the end of each row, also
        // when the row is left early.
        const auto restore = qScopeGuard([] { setProcessRole(ProcessRole::application); });
        LoggingService::resetForTesting();
        // A plain file stands where the diagnostics folder belongs.
        writeText(scratch.filePath(QStringLiteral("blocked")), "file");
        const QString path = scratch.filePath(QStringLiteral("blocked/quorvel-diagnostics/opencode-manager.log"));
        OpenCodeDiagnostics::appendLine(QStringLiteral("stop.begin"), path);
        // The warning comes from the failed write, so the diagnostics are flushed before the log
        // is drained and read.
        OpenCodeDiagnostics::flush();
        LoggingService::drain();
        const QByteArray log = fileBytes(LoggingService::logFilePath());
        // Under the manager's category, as its other lines.
        EXPECT_EQ(log.contains(("[INFO] [OpenCodeManager] [OpenCodeManager] WARNING: failed to write OpenCode "
                                "diagnostic file " + path).toUtf8()),
                  c.reported);
        // A path that leads through a plain file fails with ENOTDIR whatever rights the user has,
        // so this also holds when the tests run as root.
        EXPECT_EQ(log.contains("Not a directory"), c.reported) << "the system's reason";
        LoggingService::resetForTesting();
    }
}

TEST(OpenCodeRuntimeBridge, ReplacesTheFileWholeAndKeepsItPrivate)
{
    ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral(".opencode/quorvel-runtime.json"));
    writeText(path, R"({"stale":"value"})");
    // The file starts as 0644, so the 0600 expected below shows that replacing it also tightens
    // the mode of a file that was already there.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The empty string and the nullopt must leave no entry of their own: the comparison below
    // allows just the two given values, and the stale one has to be gone.
    OpenCodeLaunchSupport::writeRuntimeBridgeConfig(scratch.path(), QStringLiteral("http://localhost:4000"), QString(), std::nullopt);

    const QByteArray text = fileBytes(path);
    const nlohmann::json written = nlohmann::json::parse(text.toStdString());
    EXPECT_EQ(written, (nlohmann::json{{"local_api", "http://localhost:4000"}, {"workspace_path", scratch.path().toStdString()}}));
    // Looks at the raw bytes because parsing turns \/ back into a plain slash and would hide the
    // escaping.
    EXPECT_TRUE(text.contains(R"("http:\/\/localhost:4000")"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A loopback launcher that really starts what it is asked to, as the outside launcher does.
class FakeLauncher {
public:
    // The default arguments start a real child process. Another status or a body that is not empty
    // turns the launcher into a canned responder: with 201 and {"pid":0} it records the request,
    // sends that reply and starts nothing.
    explicit FakeLauncher(int status = 200, std::string body = {})
    {
        const auto launch = [this, status, body](const httplib::Request &request, httplib::Response &response) {
            const std::lock_guard lock(mutex);
            // Without exceptions a malformed body gives a discarded value, which the tests'
            // comparisons then reject.
            launchRequest = nlohmann::json::parse(request.body, nullptr, false);
            token = request.get_header_value("X-Quorvel-Launcher-Token");
            paths.push_back(request.path);
            if (status != 200 || !body.empty()) {
                response.status = status;
                response.set_content(body, "text/plain");
                return;
            }
            SpawnOptions options;
            const std::vector<std::string> argv = launchRequest["argv"];
            options.program = QString::fromStdString(argv.front());
            for (size_t i = 1; i < argv.size(); ++i)
                options.arguments += QString::fromStdString(argv[i]);
            // Starts out empty, so a variable of the test's own process gets in only if the
            // request names it.
            QProcessEnvironment environment;
            for (const auto &[name, value] : launchRequest["env"].items())
                environment.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
            options.environment = environment;
            options.workingDirectory = QString::fromStdString(launchRequest["cwd"].get<std::string>());
            // Opened without O_CREAT, so whoever asks for the launch must have created the output
            // file first.
            outputFd = ::open(launchRequest["stdout_path"].get<std::string>().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            options.standardOutput = StdioMode::descriptor;
            options.standardOutputDescriptor = outputFd;
            options.standardError = StdioMode::null;
            child = ChildProcess::spawn(options);
            response.set_content(nlohmann::json{{"pid", child->pid()}}.dump(), "application/json");
        };
        server.Post("/prefix/launch", launch);
        server.Post("/prefix/stop", [this](const httplib::Request &request, httplib::Response &response) {
            const std::lock_guard lock(mutex);
            paths.push_back(request.path);
            stopRequest = nlohmann::json::parse(request.body, nullptr, false);
            stopToken = request.get_header_value("X-Quorvel-Launcher-Token");
            // A stop that comes before any launch has nothing to end and is still answered.
            if (child)
                child->terminateTree(std::chrono::milliseconds(500));
            response.set_content("stopped", "text/plain");
        });
        server.set_keep_alive_max_count(1); // one request per connection: no idle connection delays the stop
        // Serving starts last, when the routes and the connection limit are in place.
        port = startLoopbackServing(server, thread);
    }
    // Serving ends first, so that no handler is still using the descriptor or the members when
    // they go. A std::thread that is still joinable when destroyed would end the whole program.
    ~FakeLauncher()
    {
        stopLoopbackServing(server, thread);
        if (outputFd >= 0)
            ::close(outputFd);
    }
    // The path prefix shows that the manager appends /launch and /stop to the given address and
    // does not replace its path.
    QByteArray url() const { return QStringLiteral("http://127.0.0.1:%1/prefix").arg(port).toUtf8(); }

    // The handlers hold this from their first record to their reply, so a test locks it before it
    // reads the requests, tokens, paths or child.
    std::mutex mutex;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    int outputFd = -1;
    nlohmann::json launchRequest;
    nlohmann::json stopRequest;
    std::string token;
    std::string stopToken;
    std::vector<std::string> paths;
    std::unique_ptr<ChildProcess> child;
};

using OpenCodeExternalLauncherTest = OpenCodeManagerFixture;

TEST_F(OpenCodeExternalLauncherTest, StartsAndStopsTheServerThroughTheLauncher)
{
    FakeLauncher launcher;
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    env.set("QUORVEL_OPENCODE_LAUNCHER_URL", launcher.url());
    env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", "launcher-token");
    manager = makeManager();
    runTask(manager->start(workspace, std::nullopt));

    ASSERT_TRUE(manager->isRunning());
    EXPECT_TRUE(manager->startedThroughExternalLauncher());
    const pid_t pid = manager->inFlightProcessPID();
    {
        // The block ends before stop is called below. The stop handler needs this mutex, and
        // holding it here would leave both sides waiting for each other.
        const std::lock_guard lock(launcher.mutex);
        EXPECT_EQ(pid, launcher.child->pid());
        EXPECT_EQ(launcher.token, "launcher-token");
        EXPECT_EQ(launcher.launchRequest["argv"][1], "serve");
        EXPECT_EQ(launcher.launchRequest["cwd"], workspace.toStdString());
        // The launcher's token must not be handed on to the server it starts.
        EXPECT_FALSE(launcher.launchRequest["env"].contains("QUORVEL_OPENCODE_LAUNCHER_TOKEN"));
        EXPECT_TRUE(QString::fromStdString(launcher.launchRequest["stdout_path"]).endsWith(QStringLiteral("/opencode-child.stdout.log")));
    }
    runTask(manager->stop());
    EXPECT_FALSE(manager->isRunning());
    {
        const std::lock_guard lock(launcher.mutex);
        EXPECT_EQ(launcher.paths, (std::vector<std::string>{"/prefix/launch", "/prefix/stop"}));
        EXPECT_EQ(launcher.stopRequest, (nlohmann::json{{"pid", pid}}));
        EXPECT_FALSE(launcher.child->isRunning());
    }
    OpenCodeDiagnostics::flush();
    const QByteArray log = managerLog();
    EXPECT_TRUE(log.contains(QStringLiteral("process.external_launcher.spawned pid=%1").arg(pid).toUtf8()));
    // The logged response is the body of the launcher's reply to the stop request.
    EXPECT_TRUE(log.contains(QStringLiteral("process.external_launcher.stop pid=%1 response=stopped").arg(pid).toUtf8()));
}

// A process killed outright, before it could stop the server the launcher started for it, has
// the launcher stop it all the same. The test runs itself again (QUORVEL_TEST_LAUNCHED_PID_FILE
// set) as that process: it starts the server through the test's launcher, tells the server's
// process id in that file and waits to be killed.
TEST_F(OpenCodeExternalLauncherTest, TheLauncherStopsTheServerOfAProcessKilledOutright)
{
    if (const QString told = qEnvironmentVariable("QUORVEL_TEST_LAUNCHED_PID_FILE"); !told.isEmpty()) {
        env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
        env.set("QUORVEL_OPENCODE_LAUNCHER_URL", qgetenv("QUORVEL_TEST_LAUNCHER_URL"));
        env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", "launcher-token");
        manager = makeManager();
        runTask(manager->start(workspace, std::nullopt));
        // Written under another name and then renamed, so the waiting test cannot find the file
        // before the number in it is complete.
        writeText(told + QStringLiteral(".part"), QByteArray::number(manager->inFlightProcessPID()));
        ASSERT_TRUE(QFile::rename(told + QStringLiteral(".part"), told));
        // The condition stays false on purpose: the process keeps handling events until it is
        // killed, with an hour as the upper bound.
        processEventsUntil([] { return false; }, std::chrono::hours(1));
        return;
    }
    FakeLauncher launcher;
    ScratchDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("server.pid"));
    // Declared after the launcher and the folder, so it is destroyed first. QProcess kills a
    // process that still runs then, which ends the holder when an assertion leaves the test early.
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_TEST_LAUNCHED_PID_FILE"), pidFile);
    environment.insert(QStringLiteral("QUORVEL_TEST_LAUNCHER_URL"), QString::fromUtf8(launcher.url()));
    // What the holder's own scratch folders leave behind when it is killed goes with ours.
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    holder.setProcessEnvironment(environment);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names this very test, so it has to change along with the test's name.
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OpenCodeExternalLauncherTest.TheLauncherStopsTheServerOfAProcessKilledOutright")});
    ASSERT_TRUE(holder.waitForStarted());
    // An early exit of the holder also ends the wait, and the next assertion then shows the
    // holder's output instead of running into the time limit.
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(pidFile) || holder.state() == QProcess::NotRunning; },
                                   startupWait()));
    ASSERT_TRUE(QFile::exists(pidFile)) << holder.readAll().toStdString();
    const pid_t server = pid_t(fileBytes(pidFile).toInt());
    {
        const std::lock_guard lock(launcher.mutex);
        ASSERT_TRUE(launcher.child);
        EXPECT_EQ(server, launcher.child->pid());
    }

    ::kill(pid_t(holder.processId()), SIGKILL);
    // SIGKILL cannot be caught, so no cleanup code of the holder runs. The stop request has to
    // come from some other process that outlives it.
    ASSERT_TRUE(holder.waitForFinished(30000));
    // The lock is taken afresh for each look, which lets the stop handler in between two of them.
    EXPECT_TRUE(eventually([&] {
        const std::lock_guard lock(launcher.mutex);
        return !launcher.child->isRunning();
    })) << "the launcher was never asked to stop the server";
    const std::lock_guard lock(launcher.mutex);
    EXPECT_EQ(launcher.paths, (std::vector<std::string>{"/prefix/launch", "/prefix/stop"}));
    // The handler stores the request and the token before it ends the child, all under one lock,
    // so they are in place once the child is seen to have been stopped.
    EXPECT_EQ(launcher.stopRequest, (nlohmann::json{{"pid", server}}));
    EXPECT_EQ(launcher.stopToken, "launcher-token");
}

TEST_F(OpenCodeExternalLauncherTest, ARefusedLaunchFailsTheStart)
{
    struct Case {
        const char *name;
        int status;
        std::string body;
        QString description;
    };
    const Case cases[] = {
        {"error status", 500, "boom", QStringLiteral("Failed to spawn process: external OpenCode launcher returned HTTP 500: boom")},
        {"pid zero", 201, R"({"pid":0})", QStringLiteral("Failed to spawn process: external OpenCode launcher returned an invalid pid: 0")},
        // A reply that does not decode fails with the decoding error itself.
        {"pid as text", 200, R"({"pid":"12"})", QStringLiteral("typeMismatch: ")},
        {"not JSON", 200, "not json", QStringLiteral("dataCorrupted: ")},
    };
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", "launcher-token");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeLauncher launcher(c.status, c.body);
        // Set for each row, since each launcher serves on a port of its own.
        env.set("QUORVEL_OPENCODE_LAUNCHER_URL", launcher.url());
        manager = makeManager();
        try {
            runTask(manager->start(workspace, std::nullopt));
            ADD_FAILURE() << "start succeeded";
        } catch (const OpenCodeError &error) {
            // This text is compared in full, while a decoding error is matched by its start
            // because the detail after the colon is left open.
            EXPECT_EQ(error.description(), c.description);
        } catch (const coding::DecodingError &error) {
            EXPECT_TRUE(error.description().startsWith(c.description)) << error.description().toStdString();
            OpenCodeDiagnostics::flush();
            EXPECT_TRUE(managerLog().contains(("process.external_launcher.error error=" + error.description()).toUtf8()));
        }
        EXPECT_FALSE(manager->isRunning());
        EXPECT_EQ(manager->inFlightProcessPID(), 0);
    }
}

TEST_F(OpenCodeExternalLauncherTest, ALauncherThatIsGonePassesOnTheTransportsError)
{
    // A launcher that has just been shut down leaves a port on which nothing listens, so a
    // connection to it is refused at once instead of timing out.
    int closedPort = 0;
    {
        FakeLauncher gone;
        closedPort = gone.port;
    }
    const QString url = QStringLiteral("http://localhost:%1/pre").arg(closedPort);
    env.set("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    env.set("QUORVEL_OPENCODE_LAUNCHER_URL", url.toUtf8());
    env.set("QUORVEL_OPENCODE_LAUNCHER_TOKEN", "launcher-token");
    manager = makeManager();
    try {
        runTask(manager->start(workspace, std::nullopt));
        // A start that does not throw has to be failed by hand, as the checks in the handler would
        // be skipped.
        ADD_FAILURE() << "start succeeded";
    } catch (const NetworkTransferError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Connection refused"));
    }
    EXPECT_FALSE(manager->isRunning());
    OpenCodeDiagnostics::flush();
    // The line break at the end shows that nothing follows the transport's text on that line.
    EXPECT_TRUE(managerLog().contains("process.external_launcher.error error=Connection refused\n")) << managerLog().toStdString();

    // A stop that fails does not throw but returns the line for the diagnostics log. The pid is an
    // arbitrary number that just has to reappear in that line.
    const QString line = runTask(OpenCodeLaunchSupport::stopThroughExternalLauncher({QUrl(url), QStringLiteral("t")}, 4242));
    EXPECT_EQ(line, QStringLiteral("process.external_launcher.stop_error pid=4242 error=Connection refused"));
}

} // namespace
} // namespace quorvel::testing
