// What the FFmpeg export asks of its media files: read from the file's header where the export
// knows it (MP4MediaFacts), else by libavformat in the "export-media-probe" module.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "Quorvel/editor/services/export/ExportMediaFacts.h"
#include "Quorvel/editor/services/export/JobThreads.h"
#include "Quorvel/editor/services/export/MP4MediaFacts.h"
#include "platform/foundation/LoadableModule.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace quorvel {

const ExportMediaProbing &exportMediaProbing()
{
    return loadModuleInterface<ExportMediaProbing>(ExportMediaProbeModule::moduleName, ExportMediaProbeModule::entryPoint);
}

namespace ExportMediaProbe {

namespace {

// The file's facts: from its header where this program reads it, else from FFmpeg's probe.
ExportMediaFacts probedFacts(const QString &path)
{
    if (std::optional<ExportMediaFacts> facts = MP4MediaFacts::read(path))
        return *std::move(facts);
    return exportMediaProbing().probe(path);
}

// A file's facts, read in one opening of it once per version of it (its size and time of change),
// so that a draft's many cuts of one file, and the graph's many questions about each, open it once
// while it stays the same.
ExportMediaFacts mediaFacts(const QString &path)
{
    static std::mutex guard;
    static QHash<QString, std::pair<QString, ExportMediaFacts>> known;
    const QFileInfo info(path);
    const QString version = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    {
        const std::lock_guard lock(guard);
        const auto found = known.constFind(path);
        if (found != known.constEnd() && found->first == version)
            return found->second;
    }
    const ExportMediaFacts facts = probedFacts(path);
    const std::lock_guard lock(guard);
    known.insert(path, {version, facts});
    return facts;
}

} // namespace

bool hasAudioTrack(const QString &path)
{
    return mediaFacts(path).hasAudio;
}

std::optional<int> audioChannelCount(const QString &path)
{
    return mediaFacts(path).audioChannels;
}

double pixelAspect(const QString &path)
{
    return mediaFacts(path).pixelAspect;
}

bool hasOtherMatrixThanBT709(const QString &path)
{
    return mediaFacts(path).otherMatrix;
}

QString containerColourFilter(const QString &path)
{
    return mediaFacts(path).containerColour;
}

std::optional<QSizeF> displayedVideoSize(const QString &path)
{
    return mediaFacts(path).displayedSize;
}

std::optional<double> playingLength(const QString &path)
{
    return mediaFacts(path).playingLength;
}

std::optional<double> frameSeconds(const QString &path)
{
    return mediaFacts(path).frameSeconds;
}

bool opensWithoutStreamProbe(const QString &path)
{
    const ExportMediaFacts facts = mediaFacts(path);
    return facts.readFromHeader && facts.startsAtZero;
}

void probeAhead(const QStringList &paths)
{
    // A file is opened and probed by one thread; the cores the process may use bound how many
    // are read at once.
    constexpr int mostAtOnce = 8;
    const std::size_t threads = std::size_t(std::clamp(QThread::idealThreadCount(), 1, mostAtOnce));
    if (paths.size() < 2 || threads < 2)
        return; // asked as they come, one file at a time
    runJobsOnThreads(std::size_t(paths.size()), threads, [&paths](std::size_t i) {
        // Only read ahead: a probe that cannot be made fails again where it is asked for.
        try {
            mediaFacts(paths.at(qsizetype(i)));
        } catch (const LoadableModuleError &) {
        }
        return true;
    });
}

} // namespace ExportMediaProbe

} // namespace quorvel
