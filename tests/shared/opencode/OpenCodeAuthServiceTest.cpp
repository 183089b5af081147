/*
 * Exercises the OpenCode credential helpers against real files: how a login state is read from
 * auth.json, how that file is linked into a workspace folder and unlinked again, and how the
 * launcher binary is found. The credential lives at one global path chosen by the service, so the
 * tests that use it share that file and write or delete it before relying on it. The reference
 * time is passed in where expiry matters, while the broker flag and the resources folder reach the
 * service through environment variables. The model id rule and the search path join are plain
 * functions checked on literal values.
 */
#include "shared/opencode/OpenCodeAuthService.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quorvel {
namespace {

using Kind = ChatGPTAuthStatus::Kind;

// Handed to the status check in place of the real clock, so the rows one minute ahead and exactly
// now give the same answer on any day.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); // 2026-01-01

void writeGlobalAuth(const QByteArray &json)
{
    const QString path = OpenCodeAuthService::globalAuthFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile::write(path, json, AtomicFile::secretMode);
}

void removeGlobalAuth()
{
    // The result of the removal is ignored because an absent file is fine here: callers only need
    // the path to be empty afterwards.
    QFile::remove(OpenCodeAuthService::globalAuthFilePath());
}

void writeExecutable(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Mode 0755 sets the execute bits, which the launcher lookup depends on; the script does
    // nothing but exit with 0.
    AtomicFile::write(path, "#!/bin/sh\nexit 0\n", 0755);
}

using ScopedEnv = testing::ScopedEnvironment;

TEST(OpenCodeAuthServiceTest, CredentialStatesFromAuthFiles)
{
    // Works out to 1767225660000, far above ten billion, so it is read as milliseconds and lands
    // 60 seconds after the reference time.
    const qint64 inOneMinuteMs = (now.toSecsSinceEpoch() + 60) * 1000;
    // The unit of an expiry is guessed from its size. 10000000000 is still taken as seconds and
    // falls in 2286, hence valid; 10000000001 is taken as milliseconds and falls in April 1970,
    // hence expired. Without a nonempty access or refresh token the state is missing, whatever the
    // expiry says, while a token with an absent or textual expiry is unreadable. An expiry equal
    // to the reference time already counts as expired.
    const struct {
        const char *name;
        // An empty optional means that no file is written at all, which is a different case from a
        // file with useless content.
        std::optional<QByteArray> file;
        Kind kind;
        QString message;
    } cases[] = {
        {"no file", std::nullopt, Kind::missing, {}},
        {"milliseconds one minute ahead", QByteArray(R"({"openai":{"type":"oauth","access":"a","refresh":"r","expires":)")
                                              + QByteArray::number(inOneMinuteMs) + "}}",
         Kind::valid, {}},
        {"exactly now is expired", QByteArray(R"({"openai":{"access":"a","expires":)") + QByteArray::number(now.toMSecsSinceEpoch()) + "}}",
         Kind::expired, {}},
        {"ten billion reads as seconds", R"({"openai":{"refresh":"r","expires":10000000000}})", Kind::valid, {}},
        {"one more reads as milliseconds", R"({"openai":{"refresh":"r","expires":10000000001}})", Kind::expired, {}},
        {"empty tokens", R"({"openai":{"access":"","refresh":"","expires":99999999999}})", Kind::missing, {}},
        {"no tokens", R"({"openai":{"expires":99999999999}})", Kind::missing, {}},
        {"other providers only", R"({"anthropic":{"access":"x","expires":1}})", Kind::missing, {}},
        {"token without expiry", R"({"openai":{"access":"a"}})", Kind::unreadable,
         QStringLiteral("OpenCode auth.json is missing the OpenAI expiry timestamp.")},
        {"expiry as text", R"({"openai":{"access":"a","expires":"soon"}})", Kind::unreadable,
         QStringLiteral("OpenCode auth.json is not in the expected format.")},
        {"array file", R"([1,2])", Kind::unreadable, QStringLiteral("OpenCode auth.json is not in the expected format.")},
        {"read whole beside 3 MB of another provider's entry",
         QByteArray(R"({"other":{"access":")") + QByteArray(3 << 20, 'k') + R"("},"openai":{"refresh":"r","expires":10000000000}})",
         Kind::valid, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file; otherwise a row without a file would be judged on
        // leftovers.
        removeGlobalAuth();
        if (c.file)
            writeGlobalAuth(*c.file);
        const ChatGPTAuthStatus status = OpenCodeAuthService::chatGPTAuthStatus(now);
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.message, c.message);
        // The expiry is required for these two kinds only; nothing is asserted about it for
        // missing or unreadable credentials.
        if (c.kind == Kind::valid || c.kind == Kind::expired) {
            EXPECT_TRUE(status.expiresAt.has_value());
        }
    }
    removeGlobalAuth();
    writeGlobalAuth(R"({"openai":{"refresh":"r","expires":10000000000}})");
    // Pins the seconds reading down to the date: the same number taken as milliseconds would give
    // 1970, not 2286.
    EXPECT_EQ(OpenCodeAuthService::chatGPTAuthStatus(now).expiresAt->date().year(), 2286);
    removeGlobalAuth();
}

TEST(OpenCodeAuthServiceTest, SharingLinksTheOneGlobalFileAndRemovalTouchesOnlyTheLink)
{
    testing::ScratchDir data;
    const QString link = data.filePath(QStringLiteral("opencode/auth.json"));
    removeGlobalAuth();
    try {
        OpenCodeAuthService::shareGlobalAuth(data.path());
        // Reached only if no exception was thrown; it ends the test at once, since the later steps
        // build on a correct refusal.
        FAIL() << "shared without a credential";
    } catch (const OpenCodeAuthError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("OpenCode global auth not found at ")
                                           + OpenCodeAuthService::globalAuthFilePath()
                                           + QStringLiteral(". Authenticate with OpenCode first, then retry."));
    }
    // The missing credential has to be noticed before anything is created, so a refused share
    // leaves no empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("opencode"))));

    // An expiry of 1 lies long in the past, which shows that sharing needs the file to exist but
    // not the login to be current.
    writeGlobalAuth(R"({"openai":{"access":"a","expires":1}})");
    const QString global = OpenCodeAuthService::globalAuthFilePath();
    // Each row puts something different where the link belongs, and sharing must replace it, even
    // a folder that has content.
    const struct {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"nothing there", [] {}},
        {"a plain file", [&] { QDir().mkpath(QFileInfo(link).absolutePath()); AtomicFile::write(link, "stale"); }},
        {"a folder", [&] { QDir().mkpath(link + QStringLiteral("/inner")); }},
        {"a link elsewhere", [&] { QDir().mkpath(QFileInfo(link).absolutePath()); QFile::link(QStringLiteral("/etc/hostname"), link); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data.filePath(QStringLiteral("opencode"))).removeRecursively();
        c.prepare();
        OpenCodeAuthService::shareGlobalAuth(data.path());
        // Checked apart from the target, because a plain copy of the credential at this path would
        // not follow later changes to the global file.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), global);
    }
    // A relative link to the same file is kept as it is.
    QFile::remove(link);
    const QString relative = QDir(QFileInfo(link).absolutePath()).relativeFilePath(global);
    ASSERT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(link).constData()), 0);
    OpenCodeAuthService::shareGlobalAuth(data.path());
    char buffer[4096] = {};
    // Reads the text stored in the link itself, since symLinkTarget returns an absolute path and
    // would hide a rewrite from relative to absolute. readlink adds no terminator, so the zeroed
    // buffer and the one byte held back supply it.
    ASSERT_GT(::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(QString::fromLocal8Bit(buffer), relative);

    // A link in place of the workspace's folder, to the credential's own folder, is never followed.
    QDir(data.filePath(QStringLiteral("opencode"))).removeRecursively();
    // Now opencode/auth.json inside the workspace resolves to the global credential itself, so
    // deleting through that path would destroy the login.
    ASSERT_TRUE(QFile::link(QFileInfo(global).absolutePath(), data.filePath(QStringLiteral("opencode"))));
    EXPECT_FALSE(OpenCodeAuthService::removeWorkspaceAuth(data.path()));
    EXPECT_TRUE(QFileInfo(global).isFile());
    OpenCodeAuthService::shareGlobalAuth(data.path());
    EXPECT_TRUE(QFileInfo(global).isFile());
    // Sharing must put a real folder in place of the folder link; writing through it would have
    // replaced the credential with a link to itself.
    EXPECT_FALSE(QFileInfo(data.filePath(QStringLiteral("opencode"))).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), global);

    // Removal unlinks the link and leaves the global credential alone, dangling or not.
    EXPECT_TRUE(OpenCodeAuthService::removeWorkspaceAuth(data.path()));
    EXPECT_TRUE(QFileInfo::exists(global));
    // The result tells whether a link was removed, so a second call with nothing left returns
    // false without being an error.
    EXPECT_FALSE(OpenCodeAuthService::removeWorkspaceAuth(data.path()));
    OpenCodeAuthService::shareGlobalAuth(data.path());
    removeGlobalAuth();
    EXPECT_TRUE(OpenCodeAuthService::removeWorkspaceAuth(data.path()));
    // Uses isSymLink because exists follows links and would report false for a dangling link that
    // is still there.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(OpenCodeAuthServiceTest, BrokerFlagAndModelRule)
{
    // Surrounding whitespace and letter case are ignored, but only the listed words count: "on" is
    // not a way to turn the flag on.
    const struct {
        const char *value;
        bool broker;
    } flags[] = {{"  YeS \n", true}, {"TRUE", true}, {"1", true}, {"on", false}, {"0", false}, {"", false}};
    for (const auto &flag : flags) {
        SCOPED_TRACE(flag.value);
        ScopedEnv env("QUORVEL_FINAL_CUT_AGENT_BROKER", flag.value);
        EXPECT_EQ(OpenCodeAuthService::isFinalCutAgentBroker(), flag.broker);
    }
    EXPECT_NO_THROW(OpenCodeAuthService::validateDirectOpenAIModel(QStringLiteral("  GPT-5 ")));
    // A provider prefix is not stripped, so "openai/gpt-5" fails although "gpt-5" would pass, and
    // the message quotes the id as it was given.
    for (const QString &id : {QStringLiteral("openai/gpt-5"), QStringLiteral("o3")}) {
        try {
            OpenCodeAuthService::validateDirectOpenAIModel(id);
            // Records the failure without leaving the test, so the second id is still tried.
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const OpenCodeAuthError &error) {
            EXPECT_EQ(error.description(),
                      QStringLiteral("OpenCode direct OpenAI auth only supports OpenAI gpt* model ids in Quorvel. Received '")
                          + id + QStringLiteral("'."));
        }
    }
    // An empty second part must not leave a trailing colon, since an empty entry in a search path
    // stands for the current directory.
    EXPECT_EQ(joinedSearchPath(QStringLiteral("/node/bin"), QString()), QStringLiteral("/node/bin"));
    EXPECT_EQ(joinedSearchPath(QStringLiteral("/node/bin"), QStringLiteral("/usr/bin")), QStringLiteral("/node/bin:/usr/bin"));
}

TEST(OpenCodeAuthServiceTest, StrictSearchFindsManagedThenPackagedLaunchers)
{
    testing::ScratchDir resources;
    ScopedEnv resourcesEnv("QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(resources.path()));
    ScopedEnv blank("QUORVEL_FINAL_CUT_AGENT_BROKER", "1");
    const QString managedRoot = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli");
    // This folder lies outside the scratch directory, so it is cleared here and again at the end;
    // a leftover install would win over the packaged launcher.
    QDir(managedRoot).removeRecursively();
    EXPECT_EQ(OpenCodeAuthService::locateOpenCodeBinary(), std::nullopt);

    // A packaged npm layout: the launcher beside an executable ".opencode" resolves to that one.
    const QString packaged = resources.filePath(QStringLiteral("opencode-cli/lib/node_modules/opencode-ai/bin"));
    writeExecutable(packaged + QStringLiteral("/opencode"));
    EXPECT_EQ(OpenCodeAuthService::locateOpenCodeBinary(), packaged + QStringLiteral("/opencode"));
    // Added only after the plain launcher was found alone, so the changed answer can come from
    // nothing but this file.
    writeExecutable(packaged + QStringLiteral("/.opencode"));
    EXPECT_EQ(OpenCodeAuthService::locateOpenCodeBinary(), packaged + QStringLiteral("/.opencode"));

    // The managed install comes first; a link to it resolves to its target.
    writeExecutable(managedRoot + QStringLiteral("/lib/real-opencode"));
    QDir().mkpath(managedRoot + QStringLiteral("/bin"));
    QFile::link(managedRoot + QStringLiteral("/lib/real-opencode"), managedRoot + QStringLiteral("/bin/opencode"));
    // The packaged launchers are still in place, so this result proves both the precedence of the
    // managed install and the resolving of its link.
    EXPECT_EQ(OpenCodeAuthService::locateOpenCodeBinary(), managedRoot + QStringLiteral("/lib/real-opencode"));
    QDir(managedRoot).removeRecursively();
}

} // namespace
} // namespace quorvel
