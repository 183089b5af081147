/*
 * Raises and lowers the flag that says YAML is being applied to the timeline, with diagnostics
 * around each change. Lowering it also lets the host catch up on asset syncs held back meanwhile
 * and shows the synchronized toast. Paste eligibility reads the same flag, so a raise without a
 * matching lower leaves pasting refused.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "platform/foundation/NumberFormat.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <execinfo.h>

namespace quorvel {

namespace {

const QString kLoadingCategory = QStringLiteral("EditorStore");

bool projectStateDebug()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState);
}

void loadingDebugLog(const QString &line)
{
    if (projectStateDebug())
        LoggingService::write(LoggingService::LogLevel::info, kLoadingCategory, line);
}

// The frames that called the caller of this function, innermost first: the debug line of an
// apply state says who raised or lowered it, as the pairing of the two calls is the caller's duty.
QStringList callStackLines(int count)
{
    constexpr int skipped = 1; // this function itself
    void *frames[16];
    // Asks for one frame more than wanted to make up for the skipped one, limited to the buffer: a
    // count of 5 requests 6 of the 16 slots.
    const int depth = ::backtrace(frames, std::min(count + skipped, int(std::size(frames))));
    char **symbols = ::backtrace_symbols(frames, depth);
    QStringList lines;
    for (int index = skipped; symbols && index < depth; ++index)
        lines.append(QString::fromLocal8Bit(symbols[index]));
    // backtrace_symbols allocates a single block for the array and its strings, so one free
    // releases it all. On failure it returns null, which gives an empty list and which free
    // accepts.
    std::free(symbols);
    return lines;
}

} // namespace

// The value is not compared with the previous one, so each call with false shows the toast again,
// even if the flag was already down.
void EditorStore::setApplyingYAML(bool applying)
{
    loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] value=%1 thread=%2")
                 .arg(applying ? QStringLiteral("true") : QStringLiteral("false"),
                      QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("Main") : QStringLiteral("Background")));
    // Checked up front so that the stack is walked and its symbols resolved only when the lines
    // will be logged.
    if (projectStateDebug()) {
        for (const QString &frame : callStackLines(5))
            loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] stack ") + frame);
    }
    m_isApplyingYAML = applying;
    announce("isApplyingYAML");
    LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("InspectorFreezeDiag"),
                          QStringLiteral("YAML apply state -> ") + (applying ? QStringLiteral("START") : QStringLiteral("END"))
                              + QLatin1Char(' ') + diagnosticStateSummary());
    // Runs after the flag is down and announced, so the host handles the pending asset sync with
    // the apply state already over.
    if (!applying) {
        if (const auto host = m_project->projectHost())
            host->consumePendingEditorAssetSync();
        m_toasts->show(TimelineToasts::synchronizedMessage, TimelineToasts::synchronizedDuration);
    }
    loadingDebugLog(QStringLiteral("[EditorStore.setApplyingYAML] now %1").arg(m_isApplyingYAML ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace quorvel
