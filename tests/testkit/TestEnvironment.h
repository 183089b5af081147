#pragma once

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace quorvel::testing {

// The isolated home of this test process: HOME and every XDG_* root point below it,
// so no test ever reads or writes the real user's folders.
QString isolatedHome();

// A fresh temporary folder below the isolated home, removed when the object dies.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return m_dir->path(); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A fresh folder for sockets in the test's short runtime folder ($XDG_RUNTIME_DIR, which the test
// entry keeps short whatever $TMPDIR is), removed when the object dies.
class SocketDir {
public:
    SocketDir();
    QString path() const { return m_dir->path(); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A socket name of this test process's own, "<purpose>.<pid>.<n>": short, so that below the runtime
// folder, with the service folder and ".sock" around it, it stays within the 107 bytes a socket
// address holds whatever $TMPDIR is.
QString uniqueSocketName(const QString &purpose);

// Runs a coroutine to completion on the test's event loop and rethrows what it threw:
// QCoro::waitFor alone never returns when the awaited task throws.
template <typename T>
T runTask(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr *caught) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *caught = std::current_exception();
            }
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr *caught) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await std::move(inner);
            } catch (...) {
                *caught = std::current_exception();
            }
            co_return std::nullopt;
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The error of type E that the task threw, or nullopt when it threw none (or another type).
template <class E, class T>
std::optional<E> taskError(QCoro::Task<T> &&task)
{
    try {
        runTask(std::move(task));
    } catch (const E &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// Waits, bounded, for a condition another thread or process makes true, looking again every
// millisecond (never one fixed sleep). Gives whether it became true.
inline bool eventually(const std::function<bool()> &condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs this thread's Qt events until a condition that they make true holds, bounded. Gives
// whether it became true.
bool processEventsUntil(const std::function<bool()> &condition,
                        std::chrono::milliseconds bound = std::chrono::seconds(10));

// Runs this thread's events that were posted before the call (the events they post in turn wait
// for a later turn): a queued answer already on its way has arrived, or never will. Gives whether
// they ran within the bound.
bool runEventsPostedSoFar(std::chrono::milliseconds bound = std::chrono::seconds(10));

// Waits, running this thread's events, until no work runs on the shared blocking executor and no
// work handed on past its waiter is left, then runs the events their ends posted: whatever that
// work had to deliver to this thread has been delivered. Gives whether it settled within the bound.
bool backgroundWorkSettled(std::chrono::milliseconds bound = std::chrono::seconds(10));

// The application object of a test process: a QCoreApplication unless the test executable
// defines this (a widget test makes a QApplication here).
std::unique_ptr<QCoreApplication> makeTestApplication(int &argc, char **argv) __attribute__((weak));

// How long a test waits for a real outside program to start (a server to answer, an application
// to settle): QUORVEL_TEST_STARTUP_SECONDS of the test's environment, which CTest sets from the
// CMake cache variable of that name (90 by default; raise it on a slow or crowded machine).
std::chrono::seconds startupWait();

// The exit code of a test program whose tests all skipped themselves and none failed; CTest
// reports such a run as skipped (SKIP_RETURN_CODE in cmake/QuorvelBuild.cmake).
inline constexpr int skippedExitCode = 77;

// Whether the running test may go on in this process. A test of what a process holds before its
// first use of something (a library not yet loaded) cannot run after the tests of its program
// that used it, so it begins `if (!inFreshProcess()) return;`: in the program's own run that
// runs the test again alone in a new process of the program, whose outcome becomes the test's,
// and answers false; in that new process it answers true.
bool inFreshProcess();

// Whether the running test may go on in this process, for a test of a program inside an
// application bundle: like inFreshProcess(), but the new process runs from a copy of the test
// program in the "MacOS" folder of a bundle-shaped tree, whose "Contents" holds nothing else but
// an "Info.plist" of `infoPlist` when that is not empty.
bool inBundleCopy(const QByteArray &infoPlist = {});

// Whether the running test may go on in this process, for a test of where a window opens on a
// screen of known size: like inFreshProcess(), but the new process's offscreen platform shows
// one screen of `size` at the origin.
bool inFreshProcessWithScreen(QSize size);

// Whether the running test may go on in this process, for a test of a system where "/dev/null"
// cannot be opened: like inFreshProcess(), but the new process runs in a mount namespace of its
// own in which a socket's file is bound over /dev/null. Where no such namespace can be made, the
// test skips.
bool inProcessWithoutNullDevice();

// Absolute path of a fake executable built or copied into the fakes folder.
QString fakePath(const QString &name);

// Absolute paths of the checkout, of the build folder, of an executable in the application
// bundle's MacOS folder, of the background agent (its LaunchServices folder) and of the panel
// (inside its extension bundle). They live in a generated source file of the test kit, not in
// compile flags, so every test compiles with the same flags (one shared precompiled header) and a
// clone in another folder reuses the cached objects.
QString sourceDir();
QString binaryDir();
QString appExecutablePath(const QString &name);
QString agentExecutablePath();
QString panelExecutablePath();

} // namespace quorvel::testing
