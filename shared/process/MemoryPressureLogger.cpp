/*
 * Formats process memory figures into single log lines and writes them on request or when the
 * system reports memory pressure. Figures for this process come straight from /proc/self/status,
 * those of another process through SystemDetectorService, and both end in the same text helpers
 * and logLine(). An instance adds the pressure watch: its source posts a handler to its own serial
 * queue, and that handler logs this process's figures.
 */
#include "shared/process/MemoryPressureLogger.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/process/LoggingService.h"
#include "shared/process/MemoryPressureSource.h"
#include "shared/process/ProcStatus.h"
#include "shared/process/SystemDetectorService.h"

namespace quorvel {

namespace {

void logLine(const QString &line)
{
    LoggingService::log(QStringList{line}, QStringLiteral(" "), QStringLiteral("RuntimeSupport"));
}

QString figuresText(const MemoryPressureLogger::Figures &figures)
{
    return QStringLiteral("footprint=") + MemoryPressureLogger::memoryFigureText(figures.footprint)
        + QStringLiteral(" resident=") + MemoryPressureLogger::memoryFigureText(figures.resident)
        + QStringLiteral(" virtual=") + MemoryPressureLogger::memoryFigureText(figures.virtualSize)
        + QStringLiteral(" resident_peak=") + MemoryPressureLogger::memoryFigureText(figures.residentPeak);
}

// Ends in a space so that the figures or a label can follow directly: reason "launch" gives
// "[MemoryPressureLogger] Process memory (launch) ".
QString processPrefix(const QString &reason)
{
    return QStringLiteral("[MemoryPressureLogger] Process memory (") + reason + QStringLiteral(") ");
}

// This process's figures, in place of task_info(TASK_VM_INFO) on the own task:
//   phys_footprint      RssAnon + VmSwap of /proc/self/status
//   resident_size       VmRSS
//   virtual_size        VmSize
//   resident_size_peak  VmHWM
// All four are unknown when the file cannot be read, as when the task query fails.
MemoryPressureLogger::Figures ownFigures()
{
    const std::optional<QByteArray> text = ProcStatus::read(0);
    if (!text)
        return {};
    const ProcStatus status(*text);
    // The order must match the fields of Figures, as they are filled by position. A missing line
    // makes only its own figure unknown.
    return {status.footprintBytes(), status.bytes("VmRSS"), status.bytes("VmSize"), status.bytes("VmHWM")};
}

} // namespace

MemoryPressureLogger::MemoryPressureLogger()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quorvel.memory-pressure")))
{
    // The source keeps a reference to the queue, so the queue has to exist first. The handler
    // captures nothing and so does not depend on this object's lifetime.
    m_source = std::make_unique<MemoryPressureSource>(*m_queue, [] { logProcessMemory(QStringLiteral("memory_pressure")); });
}

MemoryPressureLogger::~MemoryPressureLogger()
{
    // The order matters: cancel() joins the watching thread, so nothing more is posted to the
    // queue when it is destroyed after the source.
    m_source->cancel();
    m_source.reset();
    m_queue.reset();
    logLine(QStringLiteral("[MemoryPressureLogger] deinit"));
}

QString MemoryPressureLogger::memoryFigureText(const std::optional<quint64> &bytes)
{
    if (!bytes)
        return QStringLiteral("unknown");
    // 1,572,864 bytes become "1.5MB".
    return formatFixed(double(*bytes) / 1048576.0, 1) + QStringLiteral("MB");
}

QString MemoryPressureLogger::ownProcessLine(const QString &reason, const Figures &figures)
{
    return processPrefix(reason) + figuresText(figures);
}

QString MemoryPressureLogger::otherProcessLine(pid_t pid, const QString &reason, const QString &label,
                                               const Figures &figures)
{
    return processPrefix(reason) + label + QStringLiteral("=pid:") + QString::number(pid) + QLatin1Char(' ')
        + figuresText(figures);
}

QString MemoryPressureLogger::unavailableLine(pid_t pid, const QString &reason, const QString &label)
{
    return processPrefix(reason) + label + QStringLiteral("=pid:") + QString::number(pid) + QStringLiteral(" unavailable");
}

void MemoryPressureLogger::logProcessMemory(const QString &reason)
{
    logLine(ownProcessLine(reason, ownFigures()));
}

void MemoryPressureLogger::logProcessMemory(pid_t pid, const QString &reason, const QString &label)
{
    // Needed because pid 0 would mean this process to ProcStatus::read(), and negative pids name
    // no single process.
    if (pid < 1) {
        logLine(unavailableLine(pid, reason, label));
        return;
    }
    // Stays empty when there is no snapshot, so the line then shows "unknown" four times instead
    // of "unavailable".
    Figures figures;
    if (const auto snapshot = SystemDetectorService::processMemorySnapshot(pid))
        figures = {snapshot->physicalFootprintBytes, snapshot->residentBytes, snapshot->virtualBytes,
                   snapshot->residentPeakBytes};
    logLine(otherProcessLine(pid, reason, label, figures));
}

} // namespace quorvel
