#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace quorvel::VideoRepresentationService {

namespace {

// The running and finished generations of the process, for the log lines only. Every operation
// holds the lock for its few statements alone: never across a suspension or any file work.
struct ProxyGenerationCounters {
    std::mutex lock;
    QSet<QString> inFlightFiles;
    qint64 completedTotal = 0;
    qint64 startedTotal = 0;
};

ProxyGenerationCounters &counters()
{
    static ProxyGenerationCounters shared;
    return shared;
}

} // namespace

ProxyGenerationCount beginProxyGeneration(const QString &path)
{
    ProxyGenerationCounters &state = counters();
    const std::lock_guard guard(state.lock);
    state.inFlightFiles.insert(path);
    ++state.startedTotal;
    return {state.inFlightFiles.size(), state.startedTotal};
}

ProxyGenerationCount endProxyGeneration(const QString &path)
{
    ProxyGenerationCounters &state = counters();
    const std::lock_guard guard(state.lock);
    state.inFlightFiles.remove(path);
    ++state.completedTotal;
    return {state.inFlightFiles.size(), state.completedTotal};
}

QStringList inFlightFileNames()
{
    QList<QString> paths;
    {
        ProxyGenerationCounters &state = counters();
        const std::lock_guard guard(state.lock);
        paths = state.inFlightFiles.values();
    }
    QStringList names;
    names.reserve(paths.size());
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quorvel::VideoRepresentationService
