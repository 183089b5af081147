/*
 * Gives registrar tests a scratch world to work in. The constructor builds a bundle on disk,
 * clears the extension registry file and installs a context whose service calls go to
 * LaunchdStandIn. A test may swap that context for one it has altered through install(). The
 * destructor stops the agent and uninstalls the context while the environment variables and
 * folders still exist, since members are destroyed after its body.
 */
#pragma once

#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "tests/Quorvel/companion/finalcut/TestFiles.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A scratch application bundle with the extension, the agent (the real one, linked in) and its
// property list; this user's job manager, extension registry and defaults in scratch folders.
class RegistrarFixture : public ::testing::Test {
protected:
    RegistrarFixture()
    {
        QDir().mkpath(home());
        makeBundle(bundle());
        // The registry file is cleared here as well as in the destructor, so entries left by a run
        // that ended early do not reach this test.
        QFile::remove(ExtensionRegistry::registryFile());
        m_context.emplace(context());
    }

    ~RegistrarFixture() override
    {
        // Stops an agent that a test started.
        LaunchdStandIn::launchctl({"bootout", QuorvelFinalCutAgentBrokerRegistrar::serviceTarget()});
        m_context.reset();
        QFile::remove(ExtensionRegistry::registryFile());
    }

    QString bundle() const { return m_scratch.filePath("Applications/Quorvel.app"); }
    QString home() const { return m_scratch.filePath("home"); }
    QString looseAgents() const { return home() + "/Library/LaunchAgents"; }

    static void makeBundle(const QString &path, const QString &extensionIdentifier = "quorvellabs.QuorvelApp.DazovUreZezazadi")
    {
        writeBytes(path + "/Contents/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/Info.plist",
                   PropertyList::serialize(QVariantMap{{"CFBundleIdentifier", extensionIdentifier}}));
        QDir().mkpath(path + "/Contents/Library/LaunchServices");
        // BundleProgram below names this same path relative to the bundle, so the two have to
        // change together.
        QFile::link(agentExecutablePath(), path + "/Contents/Library/LaunchServices/QuorvelFinalCutAgent");
        writeBytes(path + "/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist",
                   PropertyList::serialize(QVariantMap{
                       {"Label", "com.quorvellabs.QuorvelApp.FinalCutAgent"},
                       {"BundleProgram", "Contents/Library/LaunchServices/QuorvelFinalCutAgent"},
                       {"MachServices", QVariantMap{{"com.quorvellabs.QuorvelApp.FinalCutAgent", true}}}}));
    }

    RegistrarContext context() const
    {
        RegistrarContext context = RegistrarContext::processContext();
        context.bundlePath = bundle();
        context.bundleIdentifier = QStringLiteral("com.quorvellabs.QuorvelApp");
        context.shortVersion = QStringLiteral("2.0");
        context.bundleVersion = QStringLiteral("200");
        context.homeDirectory = home();
        const QString path = bundle();
        const QString plist = QString::fromLatin1(QuorvelFinalCutAgentBrokerRegistrar::agentPlistName);
        // The three service calls capture the path and the plist name by value, so copies of the
        // context do not depend on this fixture object.
        context.serviceStatus = [path, plist] { return LaunchdStandIn::status(path, plist); };
        context.registerService = [path, plist] { LaunchdStandIn::registerAgent(path, plist, "com.quorvellabs.QuorvelApp"); };
        context.unregisterService = [path, plist] { LaunchdStandIn::unregisterAgent(path, plist); };
        context.defaults = std::make_shared<UserDefaults>("com.quorvellabs.QuorvelApp", m_scratch.filePath("defaults"));
        // No application is ever found and none is running, so what is installed on the machine
        // does not sway a test.
        context.applicationPath = [](const QString &) { return std::nullopt; };
        context.runningApplications = [] { return QList<std::pair<std::optional<QString>, QString>>{}; };
        return context;
    }

    // Replaces the installed context (for doubles of single tools).
    void install(RegistrarContext context)
    {
        // The old scoped context is destroyed before the new one is constructed, so the two never
        // overlap.
        m_context.reset();
        m_context.emplace(std::move(context));
    }

    // Declared first because the initialiser of m_launchdFolder takes a path from it; m_sockets
    // likewise has to stand before m_xpcFolder. Reordering would read members not yet constructed.
    ScratchDir m_scratch;
    ScopedEnvironment m_launchdFolder{"QUORVEL_LAUNCHD_DIR", m_scratch.filePath("launchd").toLocal8Bit()};
    SocketDir m_sockets;
    ScopedEnvironment m_xpcFolder{"QUORVEL_XPC_DIR", m_sockets.path().toLocal8Bit()};
    std::optional<ScopedRegistrarContext> m_context;
};

} // namespace quorvel::testing
