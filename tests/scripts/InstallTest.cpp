#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/launchd/LaunchdStandIn.h"
#include "platform/process/ChildProcess.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/fakes/FakeNpmRegistry.h"
#include "tests/fakes/FakePanelBroker.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/FolderListing.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

constexpr const char *agentLabel = "com.quorvellabs.QuorvelApp.FinalCutAgent";

struct ProgramRun {
    bool finished = false;
    int status = -1;
    QString output; // both streams
};

ProgramRun run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments, .environment = environment});
    const auto output = child->communicate({}, ChildProcess::Clock::now() + startupWait() * 4);
    const auto status = child->waitForExit(std::chrono::seconds(10));
    if (!status) {
        child->terminateTree(std::chrono::seconds(2));
        return {false, -1, QString::fromUtf8(output.standardOutput + output.standardError)};
    }
    return {!output.timedOut, status->isExit() ? status->code : -1, QString::fromUtf8(output.standardOutput + output.standardError)};
}

// The processes of this user that run the program at `path`.
QList<pid_t> processesOf(const QString &path)
{
    QList<pid_t> found;
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == wanted)
            found.append(pid);
    }
    return found;
}

// The processes of this user whose program lies below `folder` (also once it was deleted).
QList<pid_t> processesBelow(const QString &folder)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).startsWith(folder + u'/'))
            found.append(pid);
    }
    return found;
}

// A folder listing without the job manager's records, which the uninstallation edits, and the
// runtime folder, where the stopped agent's socket goes.
std::string withoutJobRecords(const std::string &listing)
{
    QStringList kept;
    for (const QString &line : QString::fromStdString(listing).split(u'\n'))
        if (!line.contains(QLatin1String("/Quorvel/launchd")) && !line.contains(QLatin1String("/run/quorvel")))
            kept.append(line);
    return kept.join(u'\n').toStdString();
}

// What the kernel says of a process that outlived its signal: its state, where it waits and the
// signals it blocks, ignores and catches.
std::string processState(pid_t pid)
{
    const auto read = [pid](const char *name) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QStringList lines{QStringLiteral("pid %1 waits in %2").arg(pid).arg(read("wchan"))};
    for (const QString &line : read("status").split(u'\n'))
        if (line.startsWith(QLatin1String("State:")) || line.startsWith(QLatin1String("PPid:")) || line.startsWith(QLatin1String("SigBlk:"))
            || line.startsWith(QLatin1String("SigIgn:")) || line.startsWith(QLatin1String("SigCgt:")))
            lines.append(line);
    return lines.join(QStringLiteral("; ")).toStdString();
}

void endProcessesOf(const QString &path)
{
    const QList<pid_t> signalled = processesOf(path);
    for (const pid_t pid : signalled)
        ::kill(pid, SIGTERM);
    if (eventually([&] { return processesOf(path).isEmpty(); }, std::chrono::seconds(20)))
        return;
    std::string states;
    for (const pid_t pid : processesOf(path))
        states += "\n" + processState(pid) + (signalled.contains(pid) ? "; signalled" : "; started after the signal");
    ADD_FAILURE() << path.toStdString() << " still runs 20 s after SIGTERM:" << states;
}

// The program and arguments of a desktop entry's Exec line: words split at blanks, a word in
// double quotes kept whole (the installation quotes its paths, which may hold blanks).
QStringList desktopEntryCommand(const QString &entryPath)
{
    QFile entry(entryPath);
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        if (!line.startsWith(QLatin1String("Exec=")))
            continue;
        return QProcess::splitCommand(line.mid(5));
    }
    return {};
}

QStringList statusLines(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("status")) || line.startsWith(QLatin1String("wrote ")))
            lines.append(line);
    return lines;
}

// A new user's machine: a scratch home (the test kit's), a scratch prefix with a space in its
// name, the built tree installed there, the companion started from the installation (offscreen)
// as the user would start it, the panel's "Open Quorvel app", and the uninstallation.
TEST(Installation, ANewUserInstallsRegistersOpensAndUninstalls)
{
    ScratchDir scratch;
    const QString prefix = scratch.filePath(QStringLiteral("Quorvel prefix"));
    const QString home = isolatedHome();
    const QString contents = prefix + QStringLiteral("/lib/quorvel/Quorvel.app/Contents");
    const QString companion = contents + QStringLiteral("/MacOS/Quorvel");

    // ---- Installed: the bundle as the registrar expects it, entries, icon and units, nothing else.
    const std::string homeBefore = folderListing(home, scratch.path());
    const ProgramRun installed = run(QStringLiteral("cmake"), {QStringLiteral("--install"), binaryDir(), QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();
    for (const char *item : {"lib/quorvel/Quorvel.app/Contents/MacOS/Quorvel",
                             "lib/quorvel/Quorvel.app/Contents/Library/LaunchServices/QuorvelFinalCutAgent",
                             "lib/quorvel/Quorvel.app/Contents/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/MacOS/QuorvelDazovUreZezazadi",
                             "lib/quorvel/Quorvel.app/Contents/Resources/QuorvelCLI/quorvel",
                             "lib/quorvel/Quorvel.app/Contents/Resources/fcp_headless_render_probe/ProjectExportProbe",
                             "lib/quorvel/Final Cut Pro.app/Contents/Frameworks/Flexo.framework/Flexo", "bin/finalcut-standin",
                             "bin/quorvel-panel"})
        EXPECT_TRUE(QFileInfo(prefix + QLatin1Char('/') + QLatin1String(item)).isExecutable()) << item;
    for (const char *item : {"lib/quorvel/Quorvel.app/Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist",
                             "share/applications/quorvel-url-handler.desktop", "share/applications/quorvellabs.QuorvelApp.DazovUreZezazadi.desktop",
                             "share/icons/hicolor/scalable/apps/quorvellabs.QuorvelApp.svg",
                             "share/systemd/user/com.quorvellabs.QuorvelApp.FinalCutAgent.socket"})
        EXPECT_TRUE(QFileInfo::exists(prefix + QLatin1Char('/') + QLatin1String(item))) << item;
    for (const char *bundle : {"", "/PlugIns/QuorvelDazovUreZezazadi.appex/Contents"}) {
        const auto info = PropertyList::readDictionary(contents + QLatin1String(bundle) + QStringLiteral("/Info.plist"));
        ASSERT_TRUE(info) << bundle;
        EXPECT_EQ(info->value("CFBundleShortVersionString").toString(), BuildVersion::shortVersion()) << bundle;
    }
    QFile entry(prefix + QStringLiteral("/share/applications/quorvellabs.QuorvelApp.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains(("Exec=\"" + companion + "\"\n").toUtf8())) << "a quoted path with its space";
    QFile unit(prefix + QStringLiteral("/share/systemd/user/com.quorvellabs.QuorvelApp.FinalCutAgent.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unit.readAll().contains(("ExecStart=\"" + contents + "/Library/LaunchServices/QuorvelFinalCutAgent\"").toUtf8()));
    EXPECT_EQ(folderListing(home, scratch.path()), homeBefore) << "the installation wrote only below its prefix";

    // ---- The companion's first launch: it registers the agent, which runs at once, finds Final
    // Cut's stand-in beside itself, elects the extension, sets up its runtimes (the OpenCode tool
    // from the registry at the version this build pins) and offers the newer version of its feed.
    FakeNpmRegistry registry;
    registry.publish(QStringLiteral("opencode-ai"), QStringLiteral("1.18.33"), R"({"bin": {"opencode": "bin/opencode"}})",
                     {{QStringLiteral("bin/opencode"), {"#!/bin/sh\necho 1.18.33\n", true}}});
    FakeHostedServices services;
    services.script("/appcast.json", 200, R"({"items": [{"version": "99.0.0", "url": "https://example.com/quorvel"}]})");
    // The user grants Final Cut's Accessibility permission, a setting of the agent here.
    UserDefaults(QStringLiteral("com.quorvellabs.QuorvelApp.FinalCutAgent"), PlatformPaths::defaultsDirectory())
        .set(QStringLiteral("AccessibilityTrusted"), true);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("FCP_APP_PATH"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("npm_config_registry"), registry.url());
    environment.insert(QStringLiteral("QUORVEL_UPDATE_FEED_URL"), services.baseURL().toString() + QStringLiteral("/appcast.json"));
    environment.insert(QStringLiteral("QUORVEL_BACKEND_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QUORVEL_HOSTED_AUTH_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QUORVEL_CAPTURE_SECONDS"), QString::number(startupWait().count() * 3));
    const QString picture = scratch.filePath(QStringLiteral("status.png"));
    const ProgramRun launched = run(companion, {QStringLiteral("--capture-window"), picture}, environment);
    const QStringList lines = statusLines(launched.output);
    EXPECT_EQ(launched.status, 0) << launched.output.toStdString();
    for (const QString &expected : {QStringLiteral("wrote ") + picture, QStringLiteral("status Final Cut Pro: Found \u00B7 12.0"),
                                    QStringLiteral("status Extension: Installed"), QStringLiteral("status Agent: Ready"),
                                    QStringLiteral("status Permission: Granted")})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << lines.join('\n').toStdString();
    const auto agent = LaunchdStandIn::runningProcess(QString::fromLatin1(agentLabel));
    EXPECT_TRUE(agent) << "the registered agent keeps running after the companion quit";
    QFile log(PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/logs/quorvel.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains(QStringLiteral("Offered Quorvel 99.0.0 (running ") + BuildVersion::shortVersion() + QLatin1Char(')')))
        << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("OpenCode CLI installed successfully"))) << logText.toStdString();

    // ---- The chat panel, started as the user starts it from its desktop entry: the entry's Exec
    // line names the installed panel, which opens its window (its sign-in, as nobody is signed in).
    {
        const QStringList command = desktopEntryCommand(prefix + QStringLiteral("/share/applications/quorvellabs.QuorvelApp.DazovUreZezazadi.desktop"));
        ASSERT_EQ(command.size(), 1) << command.join(u'|').toStdString();
        EXPECT_EQ(QFileInfo(command.first()).canonicalFilePath(), QFileInfo(prefix + QStringLiteral("/bin/quorvel-panel")).canonicalFilePath());
        const QString panelPicture = scratch.filePath(QStringLiteral("panel.png"));
        const ProgramRun panel = run(command.first(), {QStringLiteral("--capture-window"), panelPicture}, environment);
        EXPECT_EQ(panel.status, 0) << panel.output.toStdString();
        EXPECT_FALSE(QImage(panelPicture).isNull()) << panel.output.toStdString();
    }

    // ---- The panel's "Open Quorvel app" finds the installed entry and starts the companion (in
    // test mode here, so that it starts nothing of its own).
    {
        const ScopedEnvironment dataFolders("XDG_DATA_DIRS", (prefix + QStringLiteral("/share:/usr/share")).toUtf8());
        const ScopedEnvironment quiet("XCTestBundlePath", "1");
        auto broker = std::make_shared<FakePanelBroker>();
        QuorvelDazovUreZezazadiModel model(std::make_shared<FCPClientBrokerClient>(broker));
        model.managerApp().openManagerApp();
        ASSERT_TRUE(processEventsUntil([&] { return !model.lastActionNote().isEmpty(); }, startupWait()));
        EXPECT_EQ(model.lastActionNote(), QStringLiteral("Opened Quorvel. Sign in there, then return to Final Cut."));
        EXPECT_TRUE(eventually([&] { return !processesOf(companion).isEmpty(); }, startupWait()));
        endProcessesOf(companion);
        broker->answerAllPending(BrokerWireError::connectionFailed(QStringLiteral("the test ended")));
    }

    // ---- Uninstalled: the agent the installation started is stopped and its job forgotten,
    // nothing of the prefix is left, and the user's settings stay.
    const std::string homeBeforeUninstall = withoutJobRecords(folderListing(home, scratch.path()));
    const ProgramRun removed = run(QStringLiteral("cmake"), {QStringLiteral("-DPREFIX=") + prefix, QStringLiteral("-P"),
                                                      sourceDir() + QStringLiteral("/cmake/QuorvelUninstall.cmake")});
    ASSERT_EQ(removed.status, 0) << removed.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix)) << QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    if (agent) {
        EXPECT_TRUE(eventually([&] { return ::kill(pid_t(*agent), 0) != 0; }, std::chrono::seconds(20))) << "the agent still runs";
    }
    EXPECT_EQ(processesBelow(prefix), QList<pid_t>()) << "a process of the removed installation still runs";
    EXPECT_FALSE(LaunchdStandIn::runningProcess(QString::fromLatin1(agentLabel)));
    QFile jobs(LaunchdStandIn::stateDirectory() + QStringLiteral("/jobs.json"));
    ASSERT_TRUE(jobs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(jobs.readAll().contains(agentLabel)) << "the agent's job record is gone";
    EXPECT_EQ(withoutJobRecords(folderListing(home, scratch.path())), homeBeforeUninstall)
        << "the uninstallation touched nothing outside its prefix but the job record";
    EXPECT_TRUE(QFileInfo::exists(PlatformPaths::defaultsDirectory() + QStringLiteral("/com.quorvellabs.QuorvelApp.FinalCutAgent.json")));
}

} // namespace
