#include "platform/media/MediaImageGenerator.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/media/VideoTrackDecoder.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel {

namespace {

// Runs under way, process-wide. Their handlers may use Qt's image plugins (a frame encoded for a
// cache), which go with the application object: its teardown answers the runs' remaining times
// as cancelled and lets the frame in hand finish (a few seconds at most), or a handler would read
// the plugins while they are destroyed.
struct GenerationRuns {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool quitting = false;

    // Held by a run while it works; `began` is false once the application is going, and the run
    // then answers everything as cancelled.
    struct Slot {
        GenerationRuns &runs;
        bool began;

        explicit Slot(GenerationRuns &of) : runs(of), began(of.begin()) {}
        ~Slot()
        {
            if (began)
                runs.end();
        }
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
    };

    bool begin()
    {
        const std::lock_guard lock(mutex);
        if (!quitting)
            ++running;
        return !quitting;
    }

    void end()
    {
        const std::lock_guard lock(mutex);
        if (--running == 0)
            ended.notify_all();
    }

    bool isQuitting()
    {
        const std::lock_guard lock(mutex);
        return quitting;
    }

    void quitAndWait(std::chrono::seconds bound)
    {
        std::unique_lock lock(mutex);
        quitting = true;
        ended.wait_for(lock, bound, [this] { return running == 0; });
    }
};

GenerationRuns &generationRuns()
{
    static GenerationRuns *runs = [] {
        auto *made = new GenerationRuns;
        qAddPostRoutine([] { generationRuns().quitAndWait(std::chrono::seconds(5)); });
        return made;
    }();
    return *runs;
}

} // namespace

struct MediaImageGenerator::State {
    std::shared_ptr<const MediaAsset> asset;
    std::mutex mutex; // guards everything below; one decode at a time
    Settings settings;
    std::shared_ptr<VideoTrackDecoder> decoder;
    std::atomic<quint64> cancelGeneration{0};

    MediaResult<QImage> copy(double seconds, const std::function<bool()> &interrupted = {})
    {
        const std::lock_guard lock(mutex);
        if (!decoder) {
            MediaResult<std::shared_ptr<VideoTrackDecoder>> opened = VideoTrackDecoder::open(asset->path());
            if (!opened)
                return opened.error();
            decoder = opened.value();
        }
        MediaResult<DecodedVideoFrame> frame = decoder->frameAt(seconds, settings.toleranceAfter, interrupted);
        if (!frame)
            return frame.error();
        QImage image = decoder->image(frame.value(), settings.maximumSize, settings.appliesPreferredTrackTransform);
        if (image.isNull())
            return MediaReadError{MediaReadError::Kind::decodeFailed, QStringLiteral("Cannot convert the frame at ")
                                                                  + QString::number(seconds) + QStringLiteral("s.")};
        return image;
    }
};

MediaImageGenerator::MediaImageGenerator(std::shared_ptr<const MediaAsset> asset, Settings settings)
    : m_state(std::make_shared<State>())
{
    m_state->asset = std::move(asset);
    m_state->settings = settings;
}

MediaImageGenerator::~MediaImageGenerator() = default;

const std::shared_ptr<const MediaAsset> &MediaImageGenerator::asset() const
{
    return m_state->asset;
}

void MediaImageGenerator::setTolerances(double before, double after)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->settings.toleranceBefore = before;
    m_state->settings.toleranceAfter = after;
}

MediaResult<QImage> MediaImageGenerator::copyImage(double seconds, const std::function<bool()> &interrupted)
{
    return m_state->copy(seconds, interrupted);
}

void MediaImageGenerator::generateImagesAsynchronously(QList<double> times, Handler handler, Priority priority)
{
    const quint64 generation = m_state->cancelGeneration.load();
    GenerationRuns &runs = generationRuns();
    const bool background = priority == Priority::utility;
    BlockingExecutor &executor = background ? BlockingExecutor::utility() : BlockingExecutor::shared();
    executor.post([state = m_state, times = std::move(times), handler = std::move(handler), generation, &runs, background] {
        const GenerationRuns::Slot slot(runs);
        const auto left = [&] { return !slot.began || state->cancelGeneration.load() != generation || runs.isQuitting(); };
        for (const double time : times) {
            // Background images wait while a player plays: it needs the cores now, they do not.
            if (background)
                ForegroundActivity::waitWhileActive(left);
            if (left()) {
                handler(time, Result::cancelled, {}, MediaReadError{MediaReadError::Kind::cancelled, QStringLiteral("Image generation was cancelled.")});
                continue;
            }
            MediaResult<QImage> image = state->copy(time);
            if (image)
                handler(time, Result::succeeded, image.value(), {});
            else
                handler(time, Result::failed, {}, image.error());
        }
    });
}

void MediaImageGenerator::cancelAllImageGeneration()
{
    ++m_state->cancelGeneration;
}

} // namespace quorvel
