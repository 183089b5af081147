#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace quorvel {

// Follows what a started server writes to its standard output and error. The pipes are read,
// appended to their diagnostics files, decoded and logged on a thread of its own, so that a
// server writing megabytes never stalls the owner's event loop; only the standard-error texts
// are handed to the owner, on its thread, in the order they were read.
class OpenCodeServerOutput {
public:
    struct Streams {
        int stdoutFd = -1;
        int stderrFd = -1;
        std::optional<QString> stdoutDiagnosticPath;
        std::optional<QString> stderrDiagnosticPath;
        bool verbose = false;
        bool writesLog = true;
    };

    // `stderrText` runs on `owner`'s thread for each non-empty standard-error text, while the
    // owner exists and this reader has not been destroyed.
    OpenCodeServerOutput(Streams streams, QObject *owner, std::function<void(const QString &)> stderrText);
    ~OpenCodeServerOutput(); // stops reading at once and waits for the thread
    OpenCodeServerOutput(const OpenCodeServerOutput &) = delete;
    OpenCodeServerOutput &operator=(const OpenCodeServerOutput &) = delete;

    // For the server's exit: reads what the pipes still hold, stops, and hands over, before it
    // returns, every standard-error text read so far, so the last lines precede the exit.
    void finish();

    // The decoded text of a chunk; nothing for bytes that are not UTF-8 or for no text.
    static std::optional<QString> utf8Text(const QByteArray &bytes);

private:
    struct Shared;
    enum class Read { data, nothingNow, ended };
    void run();
    Read readChunk(int fd, bool standardError);
    void stopThread(bool drain);

    Streams m_streams;
    std::shared_ptr<Shared> m_shared;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace quorvel
