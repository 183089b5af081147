#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "Quorvel/companion/finalcut/QuorvelFinalCutAgentBrokerRegistrar.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "platform/accessibility/RunningApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <mutex>
#include <vector>

#include <unistd.h>

namespace quorvel {

namespace {

// The process's context. Contexts that were replaced stay alive: an operation still running on a
// worker thread may hold a reference to the one it started with. For the same reason the state is
// never destroyed, not even while the process exits.
struct ContextState {
    std::mutex mutex;
    std::shared_ptr<const RegistrarContext> context;
    std::vector<std::shared_ptr<const RegistrarContext>> retired;
};

ContextState &contextState()
{
    static ContextState *const state = new ContextState;
    return *state;
}

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Runs a real program to its end, collecting both streams whole.
CommandResult runChild(const QString &executable, const QStringList &arguments)
{
    try {
        SpawnOptions options;
        options.program = executable;
        options.arguments = arguments;
        auto child = ChildProcess::spawn(options);
        const auto output = child->communicate({}, ChildProcess::Clock::time_point::max());
        const ExitStatus status = child->waitForExit();
        return {status.code, utf8OrEmpty(output.standardOutput), utf8OrEmpty(output.standardError)};
    } catch (const std::exception &error) {
        return {-1, QString(), QString::fromUtf8(error.what())};
    }
}

bool hasIdentifier(const QString &applicationPath, const QString &bundleIdentifier)
{
    const auto info = BundleInfo::read(applicationPath);
    return info && info->identifier == bundleIdentifier;
}

// The installed application of a bundle identifier, where a user keeps applications: the one
// FCP_APP_PATH names (the Final Cut tools read the same variable), the folder that holds this
// application (an installation puts Final Cut's stand-in beside it), then the application
// folders of the system, of the home folder and of the data folder.
std::optional<QString> installedApplication(const QString &bundleIdentifier, const QString &besideThisApplication)
{
    const QString named = Text::trimmingWhitespaceAndNewlines(qEnvironmentVariable("FCP_APP_PATH"));
    if (!named.isEmpty() && hasIdentifier(named, bundleIdentifier))
        return QDir::cleanPath(named);
    QStringList roots{QStringLiteral("/Applications"), PlatformPaths::homeDirectory() + QStringLiteral("/Applications"),
                      PlatformPaths::dataHome() + QStringLiteral("/Applications")};
    if (!besideThisApplication.isEmpty())
        roots.prepend(besideThisApplication);
    for (const QString &root : roots) {
        for (const QString &name : QDir(root).entryList({QStringLiteral("*.app")}, QDir::Dirs)) {
            const QString path = root + QLatin1Char('/') + name;
            if (hasIdentifier(path, bundleIdentifier))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace

RegistrarContext RegistrarContext::processContext()
{
    return forBundle(QDir::cleanPath(PlatformPaths::bundleDirectory()));
}

RegistrarContext RegistrarContext::forBundle(const QString &bundlePath)
{
    RegistrarContext context;
    context.bundlePath = bundlePath;
    if (const auto info = BundleInfo::read(context.bundlePath)) {
        context.bundleIdentifier = info->identifier;
        context.shortVersion = info->shortVersion;
        context.bundleVersion = info->version;
    }
    context.uid = ::getuid();
    context.homeDirectory = PlatformPaths::homeDirectory();
    context.runCommand = [](const QString &executable, const QStringList &arguments) {
        if (executable == QLatin1String(QuorvelFinalCutAgentBrokerRegistrar::launchctlPath))
            return LaunchdStandIn::launchctl(arguments);
        if (executable == QLatin1String(QuorvelFinalCutAgentBrokerRegistrar::pluginkitPath))
            return ExtensionRegistry::pluginkit(arguments);
        return runChild(executable, arguments);
    };
    const QString bundle = context.bundlePath;
    const QString identifier = context.bundleIdentifier.value_or(QString());
    const QString plist = QString::fromLatin1(QuorvelFinalCutAgentBrokerRegistrar::agentPlistName);
    context.serviceStatus = [bundle, plist] { return LaunchdStandIn::status(bundle, plist); };
    context.registerService = [bundle, plist, identifier] { LaunchdStandIn::registerAgent(bundle, plist, identifier); };
    context.unregisterService = [bundle, plist] { LaunchdStandIn::unregisterAgent(bundle, plist); };
    context.defaults = UserDefaults::standard();
    const QString besideThisApplication = bundle.isEmpty() ? QString() : QFileInfo(bundle).path();
    context.applicationPath = [besideThisApplication](const QString &bundleIdentifier) {
        return installedApplication(bundleIdentifier, besideThisApplication);
    };
    context.runningApplications = [] {
        QList<std::pair<std::optional<QString>, QString>> applications;
        for (const RunningApplication &application : RunningApplication::all())
            applications.append({application.bundleIdentifier, application.localizedName});
        return applications;
    };
    return context;
}

const RegistrarContext &RegistrarContext::current()
{
    ContextState &state = contextState();
    std::lock_guard lock(state.mutex);
    if (!state.context)
        state.context = std::make_shared<const RegistrarContext>(processContext());
    return *state.context;
}

ScopedRegistrarContext::ScopedRegistrarContext(RegistrarContext context)
{
    ContextState &state = contextState();
    std::lock_guard lock(state.mutex);
    m_previous = state.context;
    if (state.context)
        state.retired.push_back(state.context);
    state.context = std::make_shared<const RegistrarContext>(std::move(context));
}

ScopedRegistrarContext::~ScopedRegistrarContext()
{
    ContextState &state = contextState();
    std::lock_guard lock(state.mutex);
    state.retired.push_back(state.context);
    state.context = m_previous;
}

} // namespace quorvel
