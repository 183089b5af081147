/*
 * Keeps a table of per-user jobs in a JSON file and answers both the registration calls and the
 * launchctl commands from it. Changes go through withJobs, which holds the file lock from load to
 * save, while queries work on a snapshot from readJobs. A job runs either through systemd user
 * units or as a detached process whose id is in its record; starting, stopping and state queries
 * branch on the record's "systemd" flag. The command functions report errors in a CommandResult,
 * whereas registering, unregistering and loading throw LaunchdError.
 */
#include "platform/launchd/LaunchdStandIn.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/launchd/SystemdUserUnits.h"
#include "platform/xpc/XpcServiceDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

// m_what is built from the member because the parameter has already been moved from. This relies
// on m_description being declared before m_what. what() can then return a pointer to bytes that
// live as long as the exception.
LaunchdError::LaunchdError(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

namespace LaunchdStandIn {

namespace {

using json = nlohmann::json;

// Marks the records registerAgent writes. status and unregisterAgent accept only records with this
// mark, so a job loaded by loadLooseAgent never counts as a registered agent.
constexpr const char *kManagedBy = "com.apple.xpc.ServiceManagement";
// How long a start waits for the program to serve its mach services.
constexpr std::chrono::seconds kServiceStartWait{15};

QString jobsFile()
{
    return Paths::joined(stateDirectory(), QStringLiteral("jobs.json"));
}

// A missing key and a value of another type both give an empty string, so callers need only one
// test for "not set".
QString text(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The jobs, keyed by label. A missing or damaged file is an empty table.
json loadJobs()
{
    const auto bytes = BoundedFile::readIfReadable(jobsFile(), 4 * BoundedFile::mebibyte);
    if (!bytes)
        return json::object();
    // With exceptions switched off, a parse error gives a discarded value, which is no object.
    // Damaged text and valid JSON of another kind, such as an array, therefore both end as the
    // empty table.
    json jobs = json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    return jobs.is_object() ? jobs : json::object();
}

// Must be called with the lock on the jobs file held, as withJobs does; otherwise a change saved
// by another process between load and save would be lost.
void saveJobs(const json &jobs)
{
    QDir().mkpath(stateDirectory());
    AtomicFile::write(jobsFile(), QByteArray::fromStdString(jobs.dump(2)), 0600);
}

// Runs `change` on the job table under its lock and saves what it leaves.
template <typename Change>
auto withJobs(Change &&change)
{
    // The lock is on a path inside this folder, so the folder is created first.
    QDir().mkpath(stateDirectory());
    FileLock lock(jobsFile());
    json jobs = loadJobs();
    // A void result cannot be stored in a variable, hence the two branches. The table is saved
    // whatever `change` returns, so a failure noted in a record is kept as well. If `change`
    // throws, the save is skipped and the file keeps its former content.
    if constexpr (std::is_void_v<decltype(change(jobs))>) {
        change(jobs);
        saveJobs(jobs);
    } else {
        auto result = change(jobs);
        saveJobs(jobs);
        return result;
    }
}

// The lock ends with this call, so the result is a snapshot: another process may change the table
// while the caller still reads it. Use withJobs when the decision and the change must belong
// together.
json readJobs()
{
    QDir().mkpath(stateDirectory());
    FileLock lock(jobsFile());
    return loadJobs();
}

QString agentPlistPath(const QString &bundlePath, const QString &plistName)
{
    return Paths::joined(bundlePath, QStringLiteral("Contents/Library/LaunchAgents/") + plistName);
}

QString domainTarget()
{
    return QStringLiteral("gui/") + QString::number(::getuid());
}

// "gui/<uid>/<label>" of this user gives the label.
std::optional<QString> labelOfTarget(const QString &target)
{
    const QString prefix = domainTarget() + QLatin1Char('/');
    // For user id 1000, "gui/1000/com.example.agent" gives "com.example.agent". "gui/1000/" with
    // nothing behind it and a target of another user give nothing, which bootout then reads as a
    // file path.
    if (!target.startsWith(prefix) || target.size() == prefix.size())
        return std::nullopt;
    return target.mid(prefix.size());
}

// Whether the process behind `pid` runs `program`: a reused id never counts.
bool processRuns(qint64 pid, const QString &program)
{
    // Signal 0 delivers nothing and only asks whether the process exists and may be signalled. Ids
    // of zero and below are refused first, because kill() takes them as process groups or as every
    // process it can reach.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    // Both paths are resolved before they are compared, so a program recorded through a symbolic
    // link still matches what /proc shows. An unreadable link gives an empty target and counts as
    // not running.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return !exe.isEmpty() && Paths::resolved(exe) == Paths::resolved(program);
}

// A job the user's systemd manager serves through its socket-activated units.
bool servedBySystemd(const json &job)
{
    // Records without the flag, such as those of loose agents, count as plain process jobs.
    return job.value("systemd", false);
}

// Asks the job to end and returns without waiting for a plain process to exit. The record is left
// as it is, so the caller erases or replaces it afterwards, and not before, since the process id
// and program are read from it.
void stopProcess(const QString &label, const json &job)
{
    if (servedBySystemd(job)) {
        SystemdUserUnits::disableAndStop(label);
        return;
    }
    const qint64 pid = job.value("pid", qint64(0));
    if (processRuns(pid, text(job, "program")))
        ::kill(pid_t(pid), SIGTERM);
}

// The message goes to standard error with a line end, and standard output stays empty.
CommandResult failure(int status, const QString &message)
{
    return {status, QString(), message + QLatin1Char('\n')};
}

CommandResult notFound(const QString &label)
{
    return failure(113, QStringLiteral("Could not find service \"%1\" in domain for user gui: %2")
                            .arg(label, QString::number(::getuid())));
}

CommandResult print(const QString &label)
{
    const json jobs = readJobs();
    if (!jobs.contains(label.toStdString()))
        return notFound(label);
    // The table is const here, and operator[] on a const object requires the key to exist. The
    // contains() test above must therefore stay in front.
    const json &job = jobs[label.toStdString()];
    const QString program = text(job, "program");
    const bool executable = QFileInfo(program).isExecutable();
    QString state;
    // The order of the tests decides the state. A program that is gone or not executable reads as
    // "spawn failed" even if no start was ever tried, and only then is systemd or /proc asked.
    if (job.value("spawnFailed", false) || !executable)
        state = QStringLiteral("spawn failed");
    else if (servedBySystemd(job))
        // Socket activation: the service waits for its first connection.
        state = SystemdUserUnits::isServiceActive(label) ? QStringLiteral("running") : QStringLiteral("waiting");
    else if (processRuns(job.value("pid", qint64(0)), program))
        state = QStringLiteral("running");
    else
        state = QStringLiteral("not running");

    QStringList lines{domainTarget() + QLatin1Char('/') + label + QStringLiteral(" = {")};
    lines << QStringLiteral("\tactive count = %1").arg(state == QLatin1String("running") ? 1 : 0);
    lines << QStringLiteral("\tpath = ") + text(job, "plistPath");
    lines << QStringLiteral("\ttype = LaunchAgent");
    lines << QStringLiteral("\tstate = ") + state;
    if (executable)
        lines << QStringLiteral("\tprogram = ") + program;
    // This and the next two fields are set by registerAgent alone, so a loose job prints without
    // those lines.
    if (const QString identifier = text(job, "programIdentifier"); !identifier.isEmpty())
        lines << QStringLiteral("\tprogram identifier = ") + identifier;
    if (const QString managedBy = text(job, "managedBy"); !managedBy.isEmpty())
        lines << QStringLiteral("\tmanaged_by = ") + managedBy;
    if (const QString parent = text(job, "parentBundleIdentifier"); !parent.isEmpty())
        lines << QStringLiteral("\tparent bundle identifier = ") + parent;
    lines << QStringLiteral("\tjob state = ") + state;
    if (state == QLatin1String("spawn failed"))
        lines << QStringLiteral("\tlast exit reason = could not resolve program");
    lines << QStringLiteral("}");
    return {0, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), QString()};
}

CommandResult bootout(const QString &targetOrPath)
{
    // An argument that is no target of this user is taken as a property list path. `loose`
    // remembers which form was given, since it decides both the extra check and the error status
    // below.
    std::optional<QString> label = labelOfTarget(targetOrPath);
    bool loose = false;
    if (!label) {
        // A property list path: the job its "Label" names, if it was loaded from that file.
        const auto plist = PropertyList::readDictionary(targetOrPath);
        if (!plist || plist->value(QStringLiteral("Label")).toString().isEmpty())
            return failure(5, QStringLiteral("Boot-out failed: 5: Input/output error"));
        label = plist->value(QStringLiteral("Label")).toString();
        loose = true;
    }
    const bool removed = withJobs([&](json &jobs) {
        const std::string key = label->toStdString();
        if (!jobs.contains(key))
            return false;
        // Another file may carry the same Label. The job is removed only if it was loaded from the
        // very file given, with links resolved on both sides.
        if (loose && Paths::resolved(text(jobs[key], "plistPath")) != Paths::resolved(targetOrPath))
            return false;
        stopProcess(*label, jobs[key]);
        jobs.erase(key);
        return true;
    });
    if (!removed)
        return loose ? failure(5, QStringLiteral("Boot-out failed: 5: Input/output error"))
                     : failure(3, QStringLiteral("Boot-out failed: 3: No such process"));
    return {};
}

// Whether a process listens on the service's socket.
bool serviceAnswers(const QString &machServiceName)
{
    const QByteArray path = QFile::encodeName(XpcServiceDirectory::socketPath(machServiceName));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the zeroed `address` supplies. On
    // Linux sun_path holds 108 bytes, so a path of 107 bytes fits and one of 108 is refused here,
    // before the copy could overrun.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // connect() succeeds once the program listens, even before it accepts. The program may thus
    // see a connection that carries no data.
    return probe.get() >= 0 && ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// launchd holds a job's mach services from the moment it loads it, so a client never finds
// them missing while the program starts. Here the program binds its own socket: a start waits,
// boundedly, until each service answers or the program has ended.
void awaitMachServices(const json &job, qint64 pid)
{
    const auto services = job.find("machServices");
    if (services == job.end() || !services->is_array())
        return;
    // One limit covers all services together: if the first takes 10 seconds to answer, 5 are left
    // for the rest. The wait happens inside withJobs, so the table stays locked meanwhile. The
    // outcome is not reported, and a service still silent at the limit does not make the start
    // fail.
    const auto giveUp = std::chrono::steady_clock::now() + kServiceStartWait;
    for (const auto &service : *services) {
        const QString name = QString::fromStdString(service.get<std::string>());
        // The socket is tried first, so a service that already answers costs no sleep. The check
        // on the process ends the wait early when the program dies at startup.
        while (!serviceAnswers(name) && processRuns(pid, text(job, "program"))
               && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Starts the job's program as a detached process whose id the record keeps.
CommandResult spawnJob(const QString &label, json &job)
{
    // `job` is a reference into the table of the surrounding withJobs call. What is written to it
    // here, on success or failure, is saved when that call ends.
    const QString program = text(job, "program");
    QProcess process;
    process.setProgram(program);
    // The detached program outlives this process, so its streams lead to the null device or to its
    // own log file.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    const QString errorPath = text(job, "standardErrorPath");
    if (!errorPath.isEmpty()) {
        // Opening the log creates the file but not its folders. Append mode keeps what earlier
        // runs wrote.
        QDir().mkpath(QFileInfo(errorPath).path());
        process.setStandardErrorFile(errorPath, QIODevice::Append);
    } else {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    qint64 started = 0;
    // On failure the old process id is replaced by 0, which processRuns refuses, so no later call
    // looks at a process from an earlier start.
    if (!QFileInfo(program).isExecutable() || !process.startDetached(&started)) {
        job["spawnFailed"] = true;
        job["pid"] = 0;
        return failure(1, QStringLiteral("Could not kickstart service \"%1\": could not resolve program").arg(label));
    }
    // Clears the mark of an earlier failed start; otherwise print would go on reporting "spawn
    // failed" for a running job.
    job["spawnFailed"] = false;
    job["pid"] = started;
    awaitMachServices(job, started);
    return {};
}

CommandResult kickstart(const QString &label, bool killFirst)
{
    return withJobs([&](json &jobs) -> CommandResult {
        const std::string key = label.toStdString();
        if (!jobs.contains(key))
            return notFound(label);
        json &job = jobs[key];
        // systemd owns the process here, so no id is recorded and the result of systemctl is
        // passed on unchanged.
        if (servedBySystemd(job))
            return killFirst ? SystemdUserUnits::restartService(label) : SystemdUserUnits::startService(label);
        const qint64 pid = job.value("pid", qint64(0));
        // A job that already runs is left alone and reported as success unless "-k" was given. A
        // recorded id that now belongs to another program counts as not running, so it gets no
        // signal and the job is started.
        if (processRuns(pid, text(job, "program"))) {
            if (!killFirst)
                return {};
            ::kill(pid_t(pid), SIGTERM);
        }
        return spawnJob(label, job);
    });
}

// Builds a record without process id, manager or systemd flag; readers fall back to 0, an empty
// string and false for those. "Program" wins over the first entry of "ProgramArguments", and
// registerAgent later replaces either with the bundle's program.
json jobFromPlist(const QVariantMap &plist, const QString &plistPath)
{
    json job;
    job["plistPath"] = plistPath.toStdString();
    QString program = plist.value(QStringLiteral("Program")).toString();
    if (program.isEmpty()) {
        const QVariantList arguments = plist.value(QStringLiteral("ProgramArguments")).toList();
        if (!arguments.isEmpty())
            program = arguments.front().toString();
    }
    job["program"] = program.toStdString();
    if (const QString errorPath = plist.value(QStringLiteral("StandardErrorPath")).toString(); !errorPath.isEmpty())
        job["standardErrorPath"] = errorPath.toStdString();
    job["runAtLoad"] = plist.value(QStringLiteral("RunAtLoad")).toBool();
    // Only the names, which are the keys of the "MachServices" dictionary, are kept.
    // awaitMachServices needs them to know which sockets to probe.
    json services = json::array();
    for (const QString &name : plist.value(QStringLiteral("MachServices")).toMap().keys())
        services.push_back(name.toStdString());
    job["machServices"] = services;
    return job;
}

} // namespace

// The environment is read at each call, so a changed variable moves the table for all later calls.
// The override is used as it stands, without the "Quorvel/launchd" suffix.
QString stateDirectory()
{
    const QString overridden = PlatformPaths::environmentPath("QUORVEL_LAUNCHD_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return Paths::joined(PlatformPaths::stateHome(), QStringLiteral("Quorvel/launchd"));
}

AgentServiceStatus status(const QString &bundlePath, const QString &plistName)
{
    const QString plistPath = agentPlistPath(bundlePath, plistName);
    const auto plist = PropertyList::readDictionary(plistPath);
    if (!plist)
        return AgentServiceStatus::notFound;
    const json jobs = readJobs();
    const std::string key = plist->value(QStringLiteral("Label")).toString().toStdString();
    // The label alone is not enough: the record must come from registerAgent and from this very
    // property list. A job registered from another copy of the bundle under the same label reads
    // as notRegistered.
    if (!jobs.contains(key) || text(jobs[key], "managedBy") != QLatin1String(kManagedBy) ||
        Paths::resolved(text(jobs[key], "plistPath")) != Paths::resolved(plistPath))
        return AgentServiceStatus::notRegistered;
    return jobs[key].value("requiresApproval", false) ? AgentServiceStatus::requiresApproval : AgentServiceStatus::enabled;
}

void registerAgent(const QString &bundlePath, const QString &plistName, const QString &bundleIdentifier)
{
    const QString plistPath = agentPlistPath(bundlePath, plistName);
    const auto plist = PropertyList::readDictionary(plistPath);
    if (!plist)
        throw LaunchdError(QStringLiteral("The agent's property list is missing or invalid: ") + plistPath);
    const QString label = plist->value(QStringLiteral("Label")).toString();
    const QString bundleProgram = plist->value(QStringLiteral("BundleProgram")).toString().trimmed();
    // Both checks throw before the table is touched, so a bad property list leaves an earlier
    // registration of the agent running.
    if (label.isEmpty() || bundleProgram.isEmpty())
        throw LaunchdError(QStringLiteral("The agent's property list names no Label or BundleProgram: ") + plistPath);
    json job = jobFromPlist(*plist, plistPath);
    const QString program = Paths::joined(bundlePath, bundleProgram);
    // Replaces whatever jobFromPlist found, since an agent in a bundle is started by its
    // "BundleProgram", joined to the bundle's path.
    job["program"] = program.toStdString();
    job["programIdentifier"] = bundleProgram.toStdString();
    job["managedBy"] = kManagedBy;
    job["parentBundleIdentifier"] = bundleIdentifier.toStdString();
    // A job that runs at load starts now, as launchd starts it on registration: through the user's
    // systemd units when they serve this very program (installed with the application), else as
    // a supervised process of ours.
    const bool runAtLoad = job.value("runAtLoad", false);
    // The tests run from cheap to costly and stop at the first that fails. A job without RunAtLoad
    // therefore never causes the unit reload that serveProgram performs.
    const bool systemd = runAtLoad && SystemdUserUnits::managerRuns() && SystemdUserUnits::serveProgram(label, program);
    job["systemd"] = systemd;
    // The old job is stopped while its record still holds the process id. The new record is stored
    // before the start, because spawnJob writes the id into the table's copy and not into the
    // local `job`. A failed spawn does not throw; it shows up in the record. The replacement also
    // drops an earlier requiresApproval mark.
    withJobs([&](json &jobs) {
        const std::string key = label.toStdString();
        if (jobs.contains(key))
            stopProcess(label, jobs[key]);
        jobs[key] = job;
        if (runAtLoad && !systemd)
            spawnJob(label, jobs[key]);
    });
    // Must come after the block above: if the label was already served by systemd, stopProcess has
    // just disabled the same units. When enabling fails the record is taken out again, so status
    // does not report an agent that never started.
    if (systemd) {
        const CommandResult enabled = SystemdUserUnits::enableAndStart(label);
        if (enabled.status != 0) {
            withJobs([&](json &jobs) { jobs.erase(label.toStdString()); });
            throw LaunchdError(QStringLiteral("Could not enable the agent's user units: ")
                               + (enabled.standardError.trimmed().isEmpty() ? QStringLiteral("systemctl exited %1").arg(enabled.status)
                                                                             : enabled.standardError.trimmed()));
        }
    }
}

void unregisterAgent(const QString &bundlePath, const QString &plistName)
{
    const QString plistPath = agentPlistPath(bundlePath, plistName);
    const auto plist = PropertyList::readDictionary(plistPath);
    if (!plist)
        throw LaunchdError(QStringLiteral("The agent's property list is missing or invalid: ") + plistPath);
    const bool removed = withJobs([&](json &jobs) {
        const std::string key = plist->value(QStringLiteral("Label")).toString().toStdString();
        // A loose job under the same label is left in place, and the caller gets the "not
        // registered" error.
        if (!jobs.contains(key) || text(jobs[key], "managedBy") != QLatin1String(kManagedBy))
            return false;
        stopProcess(plist->value(QStringLiteral("Label")).toString(), jobs[key]);
        jobs.erase(key);
        return true;
    });
    if (!removed)
        throw LaunchdError(QStringLiteral("The agent is not registered."));
}

void setRequiresApproval(const QString &label, bool requiresApproval)
{
    withJobs([&](json &jobs) {
        // An unknown label is ignored. Without this test operator[] would create a record holding
        // nothing but the mark.
        if (jobs.contains(label.toStdString()))
            jobs[label.toStdString()]["requiresApproval"] = requiresApproval;
    });
}

void loadLooseAgent(const QString &plistPath)
{
    const auto plist = PropertyList::readDictionary(plistPath);
    if (!plist || plist->value(QStringLiteral("Label")).toString().isEmpty())
        throw LaunchdError(QStringLiteral("Not a LaunchAgent property list: ") + plistPath);
    const json job = jobFromPlist(*plist, plistPath);
    // Only records the job, even if its property list sets RunAtLoad; a later kickstart starts it.
    // A record already stored under the label is replaced.
    withJobs([&](json &jobs) { jobs[plist->value(QStringLiteral("Label")).toString().toStdString()] = job; });
}

std::optional<qint64> runningProcess(const QString &label)
{
    const json jobs = readJobs();
    const std::string key = label.toStdString();
    if (!jobs.contains(key))
        return std::nullopt;
    if (servedBySystemd(jobs[key]))
        return SystemdUserUnits::mainProcess(label);
    const qint64 pid = jobs[key].value("pid", qint64(0));
    return processRuns(pid, text(jobs[key], "program")) ? std::optional<qint64>(pid) : std::nullopt;
}

CommandResult launchctl(const QStringList &arguments)
{
    const QString usage = QStringLiteral("Usage: launchctl print|bootout|kickstart [-k] <service-target>");
    if (arguments.size() == 2 && arguments[0] == QLatin1String("print")) {
        const auto label = labelOfTarget(arguments[1]);
        return label ? print(*label) : failure(64, usage);
    }
    if (arguments.size() == 2 && arguments[0] == QLatin1String("bootout"))
        return bootout(arguments[1]);
    // Accepts the form with separate domain and file, such as "bootout gui/1000
    // /path/agent.plist". Here the domain must be that of the current user.
    if (arguments.size() == 3 && arguments[0] == QLatin1String("bootout") && arguments[1] == domainTarget())
        return bootout(arguments[2]);
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("kickstart")) {
        const bool killFirst = arguments.size() == 3 && arguments[1] == QLatin1String("-k");
        // The target is the last argument in both forms. "kickstart -k" without a target makes
        // "-k" the last argument, which is no target, so it ends in the usage text, as does a
        // third argument in any place but after "-k".
        const auto label = labelOfTarget(arguments.back());
        if (!label || (arguments.size() == 3 && !killFirst) || arguments.size() > 3)
            return failure(64, usage);
        return kickstart(*label, killFirst);
    }
    return failure(64, usage);
}

} // namespace LaunchdStandIn

} // namespace quorvel
