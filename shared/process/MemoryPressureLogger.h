#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace quorvel {

class SerialQueue;
class MemoryPressureSource;

// Logs memory figures of this process or of another one (an agent's child process) at moments
// its callers choose, as "[MemoryPressureLogger] Process memory (...)" lines of the category
// "RuntimeSupport". An object of it also watches the system's memory pressure while it lives,
// logging this process's figures when pressure rises.
class MemoryPressureLogger {
public:
    MemoryPressureLogger();
    // Cancels the pressure source, then logs "[MemoryPressureLogger] deinit".
    ~MemoryPressureLogger();
    MemoryPressureLogger(const MemoryPressureLogger &) = delete;
    MemoryPressureLogger &operator=(const MemoryPressureLogger &) = delete;

    static void logProcessMemory(const QString &reason);
    static void logProcessMemory(pid_t pid, const QString &reason, const QString &label);

    // Bytes as "%.1fMB" of 1,048,576-byte units; "unknown" when absent.
    static QString memoryFigureText(const std::optional<quint64> &bytes);

    // The line texts, without logging (pure).
    struct Figures {
        std::optional<quint64> footprint;
        std::optional<quint64> resident;
        std::optional<quint64> virtualSize;
        std::optional<quint64> residentPeak;
    };
    static QString ownProcessLine(const QString &reason, const Figures &figures);
    static QString otherProcessLine(pid_t pid, const QString &reason, const QString &label, const Figures &figures);
    static QString unavailableLine(pid_t pid, const QString &reason, const QString &label);

private:
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<MemoryPressureSource> m_source;
};

} // namespace quorvel
