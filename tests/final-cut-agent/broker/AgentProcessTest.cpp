#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/final-cut-agent/workspace/WorkspaceTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/MappedLibraries.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/final-cut-agent/broker/RunningAgent.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace quorvel;

namespace {

using quorvel::testing::RunningAgent;

TEST_F(RunningAgent, TheRealAgentAnswersItsHealthCallAndStopsCleanly)
{
    auto ping = connect(brokerHealthProtocol());
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    EXPECT_EQ(std::get<QByteArray>(reply.arguments.at(0)), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));
}

TEST_F(RunningAgent, ANestedBodyIsRefusedAndTheRealAgentStaysUp)
{
    QString workspace;
    quint16 port = 0;
    QByteArray secretLine;
    ASSERT_NO_FATAL_FAILURE(startToolAPI(workspace, port, secretLine));

    // 40 KB of nested arrays: copied or written back whole, it would overflow the agent's stack.
    const QByteArray deep = QByteArray(20000, '[') + QByteArray(20000, ']');
    for (const char *route : {"/debug/echo", "/final-cut/xml/validate"}) {
        SCOPED_TRACE(route);
        const auto answer = quorvel::testing::request(port, "POST", route, {secretLine}, deep);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, R"({"error":"Request body is nested deeper than 128 levels."})");
    }
    EXPECT_EQ(quorvel::testing::request(port, "GET", "/health", {}).status, 200);
    EXPECT_EQ(agent.state(), QProcess::Running);
    QDir(workspace).removeRecursively();
}

class AgentWhoseLogIsRead : public RunningAgent {
protected:
    AgentWhoseLogIsRead() { readsLog = true; }
};

// The automation runtime logs its start with the first call that needs it; the launch itself,
// a health call and the end leave no line.
TEST_F(AgentWhoseLogIsRead, ItsLaunchAHealthCallAndItsEndLogNothing)
{
    auto ping = connect(brokerHealthProtocol());
    ASSERT_TRUE(quorvel::testing::runTask(ping->callAsync("healthWithReply:", {})).succeeded());
    ping->invalidate();
    ::kill(pid_t(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_EQ(agent.readAllStandardError().toStdString(), "");
}

// What an agent that has answered and sits idle must not have mapped: media, image, numeric,
// font, GUI, D-Bus, database and Lua libraries load with the first call that needs them.
TEST_F(RunningAgent, TheIdleAgentMapsNoMediaImageNumericFontGuiDBusOrLuaLibrary)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer registers every global of a unit from that unit's constructor, so the
    // linker keeps every section and the agent links the module libraries outright: what is
    // mapped there says nothing about the agent other builds make.
    GTEST_SKIP() << "the sanitizer build links every module library into the agent";
#endif
    auto ping = connect(brokerHealthProtocol());
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded());
    const QStringList mapped = quorvel::testing::mappedLibraries(pid_t(agent.processId()));
    ASSERT_FALSE(quorvel::testing::librariesNamed(mapped, {"libQt6Core"}).isEmpty()) << "the agent's maps were read";
    // (OpenMP's runtime is not among them: Qt Core's BLAKE2 library links it, in every Qt program.)
    const QStringList unwanted{
        "libavcodec", "libavformat", "libavutil", "libswscale", "libswresample", "libavfilter",   // media
        "libjpeg", "libpng", "libtiff", "libwebp", "libgif", "libQt6Svg",                         // image
        "libdlib", "libblas", "liblapack", "libopenblas", "libgfortran", "libquadmath",            // numeric
        "libfontconfig", "libfreetype", "libharfbuzz",                                            // font
        "libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libEGL", "libGL", "libOpenGL",         // GUI
        "libQt6DBus", "libdbus",                                                                  // D-Bus
        "libsqlite3",                                                                             // databases
        "liblua",                                                                                 // scripting
    };
    EXPECT_EQ(quorvel::testing::librariesNamed(mapped, unwanted).join(", ").toStdString(), "");
}

// The agent run from a copy of its bundle whose modules folder lacks one module.
class AgentWithoutModule : public RunningAgent {
protected:
    explicit AgentWithoutModule(QString missing) : m_missing(std::move(missing)) {}

    void SetUp() override
    {
        const QString realContents = QFileInfo(quorvel::testing::agentExecutablePath()).absolutePath() + "/../..";
        const QDir real(QDir::cleanPath(realContents));
        const QString contents = scratch.filePath("Quorvel.app/Contents");
        const QString modules = contents + "/Frameworks/QuorvelModules";
        ASSERT_TRUE(QDir().mkpath(contents + "/Library/LaunchServices"));
        ASSERT_TRUE(QDir().mkpath(modules));
        for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != "Library" && entry != "Frameworks") {
                ASSERT_TRUE(QFile::link(real.filePath(entry), contents + "/" + entry));
            }
        }
        ASSERT_TRUE(QFile::link(real.filePath("Frameworks/CommandPostRuntime"), contents + "/Frameworks/CommandPostRuntime"));
        const QDir realModules(real.filePath("Frameworks/QuorvelModules"));
        ASSERT_TRUE(realModules.exists(m_missing));
        for (const QString &module : realModules.entryList(QDir::Files)) {
            if (module != m_missing) {
                ASSERT_TRUE(QFile::link(realModules.filePath(module), modules + "/" + module));
            }
        }
        // Copied, not linked: the agent finds its bundle from its own file.
        m_program = contents + "/Library/LaunchServices/QuorvelFinalCutAgent";
        ASSERT_TRUE(QFile::copy(quorvel::testing::agentExecutablePath(), m_program));
        RunningAgent::SetUp();
    }

    QString program() const override { return m_program; }

private:
    QString m_missing;
    QString m_program;
};

class AgentWithoutFontMetrics : public AgentWithoutModule {
protected:
    AgentWithoutFontMetrics() : AgentWithoutModule("font-metrics.so") {}
};

class AgentWithoutSqlite : public AgentWithoutModule {
protected:
    AgentWithoutSqlite() : AgentWithoutModule("sqlite.so") {}
};

TEST_F(AgentWithoutFontMetrics, TheValidateRouteReportsTheMissingModuleAndTheAgentStaysUp)
{
    QString workspace;
    quint16 port = 0;
    QByteArray secretLine;
    ASSERT_NO_FATAL_FAILURE(startToolAPI(workspace, port, secretLine));

    // A title: measuring its bounds needs the module.
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.11"><resources><format id="r1" frameDuration="1/30s" width="1920" height="1080"/></resources>
<library><event name="E"><project name="P"><sequence format="r1" duration="60/30s"><spine>
<title name="T" offset="0s" duration="60/30s"><param name="Size" value="60"/><param name="Position" value="0 0"/>
<text><text-style ref="s">Hello</text-style></text></title></spine></sequence></project></event></library></fcpxml>)";
    const auto answer = quorvel::testing::request(port, "POST", "/final-cut/xml/validate", {secretLine},
                                                  QByteArray::fromStdString(nlohmann::json{{"fcpxml", document}}.dump()));
    EXPECT_EQ(answer.status, 422) << answer.body.constData();
    const auto report = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << answer.body.constData();
    bool named = false;
    for (const auto &error : report.value("errors", nlohmann::json::array()))
        named = named || (error.is_string() && error.get<std::string>().starts_with("The font-metrics module could not be loaded: "));
    EXPECT_TRUE(named) << answer.body.constData();
    EXPECT_EQ(quorvel::testing::request(port, "GET", "/health", {}).status, 200);
    EXPECT_EQ(agent.state(), QProcess::Running);
    QDir(workspace).removeRecursively();
}

TEST_F(AgentWithoutSqlite, ALibraryReadReportsTheMissingModuleAndTheAgentStaysUp)
{
    // A library bundle with one event database: reading the library opens it.
    const QString library = scratch.filePath("Lib.fcpbundle");
    ASSERT_TRUE(QDir().mkpath(library + "/Event A"));
    QFile database(library + "/Event A/CurrentVersion.fcpevent");
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    const QString workspace = scratch.filePath("workspace");
    quorvel::testing::makeWorkspace(workspace);

    QProcess selfTest;
    selfTest.start(program(), {"--fcp-selftest-library", workspace, library});
    ASSERT_TRUE(selfTest.waitForFinished(30000));
    const QString lines = QString::fromUtf8(selfTest.readAllStandardOutput());
    EXPECT_TRUE(lines.contains("FAIL readProjectTargetInventory")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("The sqlite module could not be loaded: ")) << lines.toStdString();
    // The idle agent beside it has not mapped SQLite, and still answers.
    EXPECT_TRUE(quorvel::testing::librariesNamed(quorvel::testing::mappedLibraries(pid_t(agent.processId())), {"libsqlite3"})
                    .isEmpty());
    auto ping = connect(brokerHealthProtocol());
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    EXPECT_TRUE(reply.succeeded());
}

// Arguments that name no flag: a self-test flag joined to its folder, an option of no one's, and
// a self-test flag without its folder. Each is passed over and the broker starts.
class AgentGivenArgumentsItDoesNotRead : public RunningAgent {
protected:
    QStringList arguments() const override { return {"--fcp-selftest-intents=/tmp/w", "--bogus", "--fcp-selftest"}; }
};

TEST_F(AgentGivenArgumentsItDoesNotRead, StartsTheBrokerAndAnswersItsHealthCall)
{
    auto ping = connect(brokerHealthProtocol());
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    EXPECT_EQ(std::get<QByteArray>(reply.arguments.at(0)), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));
}

TEST(AgentProcess, ASelfTestFlagRunsOnlyThatTest)
{
    QProcess agent;
    agent.start(quorvel::testing::agentExecutablePath(), {"--fcp-selftest-intents", "/tmp/w", "--commandpost-runtime-selftest"});
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardOutput().startsWith("COMMANDPOST RUNTIME SELFTEST PASS\n"));

    agent.start(quorvel::testing::agentExecutablePath(), {"--fcp-selftest-library", "/tmp/w", "/tmp/l.fcpbundle"});
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
}

} // namespace
