#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// Follows one session transcript while Claude Code appends to it and hands every complete line,
// in order, to a callback; ends with one stop callback that says why. All its work (open
// retries, reads, callbacks) runs on its own thread, one step at a time. Never restarted.
class SessionJSONLTailer {
public:
    struct Configuration {
        double openRetryBudget = 10.0; // seconds to keep trying to open a file that is not there yet
        double openRetryDelay = 0.1;   // seconds between attempts
        qint64 maxChunkSize = 1048576; // the most bytes read per file change
    };

    enum class StopReason { ioError, explicitStop, fileDisappeared, fileNeverAppeared };

    using LineCallback = std::function<void(const QString &line)>;
    // The error number accompanies ioError (EIO), 0 otherwise.
    using StopCallback = std::function<void(StopReason reason, int errorNumber)>;

    SessionJSONLTailer(const QString &filePath, Configuration configuration, LineCallback onLine, StopCallback onStop);
    // Stops without calling back, closes the file and ends the thread.
    ~SessionJSONLTailer();
    SessionJSONLTailer(const SessionJSONLTailer &) = delete;
    SessionJSONLTailer &operator=(const SessionJSONLTailer &) = delete;

    // With fromBeginning the existing content comes first; otherwise only what is appended.
    void start(bool fromBeginning);
    // Queued behind the attach: while it still waits for the file to appear (at most the retry
    // budget), the stop comes after that wait, and a file that never came ends as such.
    void stop();

    const QString &filePath() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace quorvel
