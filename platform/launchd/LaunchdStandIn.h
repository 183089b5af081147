#pragma once

#include "platform/foundation/QuorvelError.h"
#include "platform/launchd/CommandResult.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace quorvel {

// What a per-user agent service reports of itself, with the raw values of ServiceManagement.
enum class AgentServiceStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LaunchdError : public QuorvelError {
public:
    explicit LaunchdError(QString description);
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The per-user job manager on Linux, in place of launchd, ServiceManagement and launchctl. It keeps
// one record per job label in "jobs.json" of its state folder ($QUORVEL_LAUNCHD_DIR, else
// $XDG_STATE_HOME/Quorvel/launchd), read and written under the file's lock. A job whose property
// list sets RunAtLoad starts when it is registered. Where the user's systemd manager runs and
// the installed user units of the job's label run the job's own program, the job is theirs:
// registering enables and starts the socket unit, a kickstart restarts the service. Otherwise
// starting a job is a detached spawn of its program whose process id the record keeps; a recorded
// process counts as running only while /proc shows that program behind the id, so a reused id is
// never signalled. The texts of launchctl() follow launchctl's own ("program = ", "job state = ",
// "managed_by = ").
namespace LaunchdStandIn {

QString stateDirectory();

// ---- An application's agent service (SMAppService.agent(plistName:)) -----------------------
// The property list is "<bundle>/Contents/Library/LaunchAgents/<plistName>"; its "Label" names
// the job and its "BundleProgram" the program, relative to the bundle.
AgentServiceStatus status(const QString &bundlePath, const QString &plistName);
// Throws LaunchdError when the property list is missing or unusable.
void registerAgent(const QString &bundlePath, const QString &plistName, const QString &bundleIdentifier);
void unregisterAgent(const QString &bundlePath, const QString &plistName);
// Marks a registered job as waiting for (or granted) the user's approval.
void setRequiresApproval(const QString &label, bool requiresApproval);

// Loads a hand-written property list as a job of its own, as "launchctl bootstrap" does.
void loadLooseAgent(const QString &plistPath);

// ---- launchctl: "print", "bootout" (a service target or a property list path) and
// "kickstart [-k]", for targets "gui/<uid>/<label>" of the current user.
CommandResult launchctl(const QStringList &arguments);

// The process id of a job's running program, if any.
std::optional<qint64> runningProcess(const QString &label);

} // namespace LaunchdStandIn

// The extension registry, in place of pluginkit: registered copies of extensions by bundle
// identifier with their election marks ("+" elected, "-" ignored, "=" superseded, "?" not yet
// elected), kept in "$XDG_DATA_HOME/Quorvel/ExtensionRegistry/registry.json" under its lock.
// pluginkit() answers "-m -A -vvv -i ID", "-m -i ID", "-a PATH", "-r PATH" and
// "-e use|ignore -i ID" in the tool's own output format.
namespace ExtensionRegistry {

QString registryFile();
CommandResult pluginkit(const QStringList &arguments);

} // namespace ExtensionRegistry

} // namespace quorvel
