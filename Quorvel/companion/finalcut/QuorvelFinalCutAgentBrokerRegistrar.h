#pragma once

#include "platform/launchd/CommandResult.h"
#include "platform/launchd/LaunchdStandIn.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace quorvel {

class UserDefaults;

struct BundledPayloadCheck {
    enum class Kind { complete, notPackaged, incomplete };
    Kind kind = Kind::complete;
    QStringList missing; // bundle-relative paths, for incomplete
    bool operator==(const BundledPayloadCheck &) const = default;
};

enum class BrokerRegistrationState {
    registeredToThisBundle = 0,
    registeredToAnotherBundle = 1,
    registeredButUnresolved = 2,
    requiresApproval = 3,
    notRegistered = 4,
    unavailable = 5,
};

struct BrokerRegistrationDetail {
    BrokerRegistrationState state;
    QString detail;
    bool operator==(const BrokerRegistrationDetail &) const = default;
};

// The program an installed registration names: an absolute path, or a BundleProgram value that is
// not one.
struct InstalledProgram {
    bool relativeBundleProgram = false;
    QString value;
    bool operator==(const InstalledProgram &) const = default;
};

enum class ManagerExtensionElectionState { electedToThisBundle = 0, registeredButNotElected = 1, notRegistered = 2, unavailable = 3 };

struct ManagerExtensionElectionRecord {
    bool enabled = false;
    QString path;
    bool operator==(const ManagerExtensionElectionRecord &) const = default;
};

struct FinalCutRepairReport {
    bool bundleShipsExtension = false;
    bool legacyExtensionHandled = false;
    QStringList removedStaleExtensionCopies;
    bool ourExtensionRegistered = false;
    bool brokerRegisteredToThisBundle = false;
    bool brokerRestarted = false;
    bool finalCutProRunning = false;
    QStringList problems;

    QString summaryText() const;
    bool operator==(const FinalCutRepairReport &) const = default;
};

struct BrokerHealthResult {
    bool reachable = false;
    QString detail;
    std::optional<double> latencyMS;
    std::optional<qint64> payloadBytes;
    std::optional<bool> accessibilityTrusted;
};

// What the registrar works on: the running application's bundle, this user's job manager and
// extension registry, the defaults that keep its fingerprints, and the desktop's applications.
// The process's own context unless a test installs another.
struct RegistrarContext {
    QString bundlePath;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> shortVersion;
    std::optional<QString> bundleVersion;
    uid_t uid = 0;
    QString homeDirectory;
    // Runs one tool: "/bin/launchctl" and "/usr/bin/pluginkit" are answered by this system's own
    // job manager and extension registry; any other executable runs as a child process.
    std::function<CommandResult(const QString &executable, const QStringList &arguments)> runCommand;
    // The agent service of the bundle's property list.
    std::function<AgentServiceStatus()> serviceStatus;
    std::function<void()> registerService;   // throws LaunchdError
    std::function<void()> unregisterService; // throws LaunchdError
    std::shared_ptr<UserDefaults> defaults;
    // The installed application of a bundle identifier, if any.
    std::function<std::optional<QString>(const QString &bundleIdentifier)> applicationPath;
    // The running applications as (bundle identifier, name) pairs.
    std::function<QList<std::pair<std::optional<QString>, QString>>()> runningApplications;

    static RegistrarContext processContext();
    // The same for the application bundle at `bundlePath` (an installed copy, in tests).
    static RegistrarContext forBundle(const QString &bundlePath);
    static const RegistrarContext &current();
};

// Installs a context for the life of the object (tests).
class ScopedRegistrarContext {
public:
    explicit ScopedRegistrarContext(RegistrarContext context);
    ~ScopedRegistrarContext();
    ScopedRegistrarContext(const ScopedRegistrarContext &) = delete;
    ScopedRegistrarContext &operator=(const ScopedRegistrarContext &) = delete;

private:
    std::shared_ptr<const RegistrarContext> m_previous;
};

// Keeps the background agent registered, running and reachable for this copy of the
// application, and this copy's extension elected. Every operation is synchronous, blocks while
// its tools run, and never throws: failures become log lines or problem texts.
namespace QuorvelFinalCutAgentBrokerRegistrar {

inline constexpr const char *agentLabel = "com.quorvellabs.QuorvelApp.FinalCutAgent";
inline constexpr const char *agentPlistName = "com.quorvellabs.QuorvelApp.FinalCutAgent.plist";
inline constexpr const char *extensionRelativePath = "Contents/PlugIns/QuorvelDazovUreZezazadi.appex";
inline constexpr const char *agentRelativePath = "Contents/Library/LaunchServices/QuorvelFinalCutAgent";
inline constexpr const char *agentPlistRelativePath =
    "Contents/Library/LaunchAgents/com.quorvellabs.QuorvelApp.FinalCutAgent.plist";
inline constexpr const char *launchctlPath = "/bin/launchctl";
inline constexpr const char *pluginkitPath = "/usr/bin/pluginkit";
inline constexpr const char *installFingerprintKey = "quorvel.final_cut_agent_broker.install_fingerprint.v2";
inline constexpr const char *registrationFingerprintKey = "quorvel.final_cut_agent_broker.registration_fingerprint.v1";
inline constexpr const char *legacyAgentLabel = "com.quorvellabs.Quorvel.FinalCutAgent";
inline constexpr const char *legacyExtensionIdentifier = "quorvellabs.Quorvel.DazovUreZezazadi";

// ---- Registration ----
void registerBundledBroker();
BrokerRegistrationDetail registrationDetail();
BundledPayloadCheck missingBundledPayload();
bool bootoutBroker(const QString &reason);
CommandResult kickstartBroker(const QString &reason);
int moveLooseLaunchAgentsAside(const QString &label, const QString &reason);
CommandResult runCommand(const QString &executable, const QStringList &arguments);
QString commandFailureText(const CommandResult &result);

// Steps of the above, open for tests.
QString expectedAgentPath();
QString serviceTarget(const QString &label = QString::fromLatin1(agentLabel));
std::optional<QString> printedProgramPath();
std::optional<InstalledProgram> installedProgramPath();
bool isManagedByThisBundle(const QString &printOutput);
bool isUnresolvedSpawnFailure(const QString &printOutput);
std::optional<BrokerRegistrationDetail> registrationFromPrint();
BrokerRegistrationDetail registrationState(const QString &program, bool relative);
std::optional<QString> resolveProgramPath(const QString &value, const std::optional<QString> &base = std::nullopt);
bool samePath(const QString &a, const QString &b);
std::optional<QString> installFingerprint();
std::optional<QString> fileSignature(const QString &path);
QStringList looseLaunchAgentFiles(const QString &label);
QString backupURL(const QString &file);

// ---- Repair ----
FinalCutRepairReport runRepairPass(bool restart);
void retireLegacyBroker();
std::optional<QString> locateFinalCutPro();
bool isFinalCutProRunning();

// ---- Extension election ----
ManagerExtensionElectionState extensionElectionState();
bool registerAndElectBundledExtension(QStringList &problems);
std::pair<QStringList, QStringList> purgeStaleExtensionCopies();
void retireLegacyExtension();
bool legacyExtensionIsRetired();
QString extensionPath();
std::optional<QString> bundledExtensionIdentifier();
QStringList registeredExtensionPaths(const QString &identifier);
QList<ManagerExtensionElectionRecord> extensionElectionRecords(const QString &identifier);

// ---- Health ----
// Asks the agent's healthWithReply: over its service and waits at most `timeoutSeconds`.
QCoro::Task<BrokerHealthResult> ping(double timeoutSeconds);

} // namespace QuorvelFinalCutAgentBrokerRegistrar

} // namespace quorvel
