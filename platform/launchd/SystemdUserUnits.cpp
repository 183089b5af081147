/*
 * Drives the systemd units of a job label by running "systemctl --user" as a child process and
 * reading its exit status and output. A caller asks managerRuns and serveProgram first and hands
 * the job over with enableAndStart only if both agree; the other functions then control or query
 * the units. Apart from the file test in managerRuns, everything goes through one helper that
 * turns a missing tool, a timeout or an exception into a failed CommandResult. Nothing is
 * remembered between calls.
 */
#include "platform/launchd/SystemdUserUnits.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace quorvel::SystemdUserUnits {

namespace {

// A user manager answers at once; a wedged one must not hold the registrar.
constexpr std::chrono::seconds kDeadline{30};

QString service(const QString &label) { return label + QStringLiteral(".service"); }
QString socket(const QString &label) { return label + QStringLiteral(".socket"); }

// Status -1 stands for every case without a normal exit: no systemctl, no answer in time, death by
// a signal or an exception. It cannot be mistaken for a real exit status, which is never negative.
CommandResult systemctl(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return {-1, QString(), QStringLiteral("systemctl is not installed")};
    try {
        SpawnOptions options;
        options.program = program;
        options.arguments = QStringList{QStringLiteral("--user")} + arguments;
        auto child = ChildProcess::spawn(options);
        // Reading the output and waiting for the exit share this one point in time, so together
        // they get 30 seconds, not 30 each.
        const auto deadline = ChildProcess::Clock::now() + kDeadline;
        const auto output = child->communicate({}, deadline);
        const auto status = child->waitForExit(deadline);
        if (!status) {
            child->terminateTree(std::chrono::seconds(1));
            return {-1, QString(), QStringLiteral("systemctl did not answer in time")};
        }
        // Output that is not valid UTF-8 becomes an empty string, while the status is still passed
        // on.
        return {status->isExit() ? status->code : -1, Text::strictUtf8(output.standardOutput).value_or(QString()),
                Text::strictUtf8(output.standardError).value_or(QString())};
    } catch (const std::exception &error) {
        return {-1, QString(), QString::fromUtf8(error.what())};
    }
}

} // namespace

bool managerRuns()
{
    const QString runtime = PlatformPaths::environmentPath("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat info {};
    // Looks only for the manager's socket file, without connecting or starting a process.
    const QByteArray path = QFile::encodeName(Paths::joined(runtime, QStringLiteral("systemd/private")));
    return ::stat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode)
        && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

bool serveProgram(const QString &label, const QString &program)
{
    // Units installed since the manager last read its files are unknown to it until a reload, so
    // "show" could otherwise describe an old program.
    if (systemctl({QStringLiteral("daemon-reload")}).status != 0)
        return false;
    const CommandResult shown = systemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                           QStringLiteral("--property=ExecStart"), service(label)});
    // "show" also exits with 0 for a unit that does not exist and reports LoadState=not-found, so
    // the status alone proves nothing.
    if (shown.status != 0 || !shown.standardOutput.contains(QLatin1String("LoadState=loaded")))
        return false;
    // "ExecStart={ path=/…/QuorvelFinalCutAgent ; argv[]=… ; … }": the fields are separated by
    // " ; ", and the path itself may hold spaces.
    for (const QString &line : shown.standardOutput.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("ExecStart=")))
            continue;
        const qsizetype at = line.indexOf(QLatin1String("path="));
        if (at < 0)
            return false;
        // In "ExecStart={ path=/opt/a b ; argv[]=…" the text "path=" is at 12 and the separator at
        // 25, so 8 characters from position 17 give "/opt/a b". Without a separator the rest of
        // the line is taken.
        const qsizetype end = line.indexOf(QLatin1String(" ; "), at);
        const QString path = line.mid(at + 5, end < 0 ? -1 : end - at - 5);
        return !path.isEmpty() && Paths::resolved(path) == Paths::resolved(program);
    }
    return false;
}

CommandResult enableAndStart(const QString &label)
{
    return systemctl({QStringLiteral("enable"), QStringLiteral("--now"), socket(label)});
}

CommandResult disableAndStop(const QString &label)
{
    // The socket goes first: while it still listens, a new connection would start the service
    // again. The service is stopped even if this step fails, and a failure here is reported in
    // preference to one from the stop.
    const CommandResult disabled = systemctl({QStringLiteral("disable"), QStringLiteral("--now"), socket(label)});
    const CommandResult stopped = systemctl({QStringLiteral("stop"), service(label)});
    return disabled.status != 0 ? disabled : stopped;
}

CommandResult restartService(const QString &label)
{
    return systemctl({QStringLiteral("restart"), service(label)});
}

CommandResult startService(const QString &label)
{
    return systemctl({QStringLiteral("start"), service(label)});
}

// A failed or timed-out systemctl call also reads as not active.
bool isServiceActive(const QString &label)
{
    return systemctl({QStringLiteral("is-active"), QStringLiteral("--quiet"), service(label)}).status == 0;
}

std::optional<qint64> mainProcess(const QString &label)
{
    const CommandResult shown =
        systemctl({QStringLiteral("show"), QStringLiteral("--property=MainPID"), QStringLiteral("--value"), service(label)});
    bool ok = false;
    const qint64 pid = Text::trimmingWhitespaceAndNewlines(shown.standardOutput).toLongLong(&ok);
    // systemd reports a MainPID of 0 for a service without a running process, so only a positive
    // number counts.
    return shown.status == 0 && ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace quorvel::SystemdUserUnits
