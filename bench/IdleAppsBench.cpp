// The panel and the desktop application at rest, each the real program in a process of its own
// on the offscreen platform: started (the panel signed in to a local account, beside the
// background agent it talks to, as a user leaves it between turns), left to settle for 3 s,
// then left alone for 10 s. The figure is the processor time the program's process spent
// meanwhile (all its threads, and the children it waited for), as a share of one core; five
// repetitions. Nothing reaches the hosted services: their addresses point at a closed local port.

#include "bench/BenchKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {

constexpr auto settling = std::chrono::seconds(3);
constexpr auto idlePeriod = std::chrono::seconds(10);

// The processor seconds a live process has spent, its own and its waited children's; negative
// when its figures cannot be read.
double processorSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis, which may itself hold spaces: the
    // state is the third field, utime the fourteenth.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    double ticks = 0;
    for (int index = 11; index <= 14; ++index)
        ticks += fields[index].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

SpawnOptions offscreen(const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUORVEL_BACKEND_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QUORVEL_HOSTED_AUTH_URL"), QStringLiteral("http://127.0.0.1:9"));
    return {.program = program, .environment = environment, .standardOutput = StdioMode::null, .standardError = StdioMode::null};
}

// A local account the panel takes as signed in (it otherwise shows its animated sign-in), in the
// run's private data folder; false when it cannot be written.
bool signInLocally()
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME")
                           + QStringLiteral("/Group Containers/QRVLTEAM01.com.quorvellabs.Quorvel/QuorvelFinalCutAuth");
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray session = QStringLiteral(R"({"schemaVersion":1,"userId":"00000000-0000-4000-8000-00000000BE01",)"
                                              R"("email":"bench@example.com","name":"Bench","accessToken":"bench-token",)"
                                              R"("refreshToken":"bench-refresh","expiresAt":%1,"writtenAt":%2})")
                                   .arg(now + 3600)
                                   .arg(now)
                                   .toUtf8();
    QFile file(folder + QStringLiteral("/session.json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
           && file.write(session) == session.size();
}

// The processes a program left behind, which this process adopted as their subreaper (the
// desktop application starts the agent as a launch agent, detached from itself): ended and
// reaped, so that none outlives its repetition.
void endAdopted()
{
    const QString parent = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const pid_t pid = pid_t(entry.toInt(&isProcess));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != parent.toLatin1())
            continue;
        // Called with no child of its own left running: whatever is left is adopted.
        if (::kill(pid, SIGTERM) == 0) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
    }
}

void measureIdle(benchmark::State &state, const QString &program, bool withAgent)
{
    double share = 0;
    for (auto _ : state) {
        bool lasted = false;
        {
            std::unique_ptr<bench::BenchChild> agent;
            if (withAgent)
                agent = std::make_unique<bench::BenchChild>(offscreen(QStringLiteral(QUORVEL_AGENT_EXECUTABLE)));
            bench::BenchChild subject(offscreen(program));
            std::this_thread::sleep_for(settling);
            const double before = processorSeconds(subject.process().pid());
            std::this_thread::sleep_for(idlePeriod);
            const double after = processorSeconds(subject.process().pid());
            lasted = subject.process().isRunning() && before >= 0 && after >= 0;
            share = (after - before) / std::chrono::duration<double>(idlePeriod).count() * 100;
        }
        endAdopted();
        if (!lasted) {
            state.SkipWithError("the program ended before its idle period did");
            break;
        }
    }
    state.counters["corePercent"] = share;
}

void BM_IdlePanel(benchmark::State &state)
{
    if (!signInLocally()) {
        state.SkipWithError("cannot write the local account");
        return;
    }
    measureIdle(state, QStringLiteral(QUORVEL_PANEL_EXECUTABLE), true);
}

void BM_IdleCompanion(benchmark::State &state)
{
    measureIdle(state, QStringLiteral(QUORVEL_COMPANION_EXECUTABLE), false);
}

BENCHMARK(BM_IdlePanel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleCompanion)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // What the programs start detached from themselves comes to this process, to be ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    return bench::runBenchmarks(argc, argv,
                                {{"Idle panel beside the agent, over 10 s", "BM_IdlePanel", {}, "corePercent", &bench::goals::idlePanel},
                                 {"Idle desktop application, over 10 s", "BM_IdleCompanion", {}, "corePercent",
                                  &bench::goals::idleCompanion}});
}
