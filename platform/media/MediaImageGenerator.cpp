#include "platform/media/MediaImageGenerator.h"

#include "platform/foundation/ApplicationTeardownGate.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ForegroundActivity.h"
#include "platform/foundation/ThreadPriority.h"
#include "platform/media/VideoTrackDecoder.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace quorvel {

struct MediaImageGenerator::State {
    std::shared_ptr<const MediaAsset> asset;
    std::mutex mutex; // guards everything below; one decode at a time
    Settings settings;
    std::shared_ptr<VideoTrackDecoder> decoder;
    bool decoderInIdleClass = false; // opened on a thread of the scheduler's idle class
    std::atomic<quint64> cancelGeneration{0};

    // A decoder opened on a thread of the idle class has its frame and slice threads in that
    // class, and closing it joins them, each once it has finished the picture it decodes ahead:
    // on a machine whose cores are all busy (an export, a build) that took seconds of the thread
    // that let the generator go, the window's as a changed file is dropped or a page closes, and
    // under the frame cache's lock. It is closed on a utility thread instead, which nothing waits
    // for; never on an idle one, whose executor's lock the window would then have to take.
    ~State()
    {
        if (!decoder || !decoderInIdleClass || currentThreadIsInIdleClass())
            return;
        try {
            BlockingExecutor::utility().post([closing = std::move(decoder)] {});
        } catch (...) {
            // No thread to close it on: it closes here.
        }
    }

    // `still`: one image asked on its own (see VideoTrackDecoder::setSeeksForStills), not one of
    // a run of times read on in order.
    MediaResult<QImage> copy(double seconds, bool still, const std::function<bool()> &interrupted = {})
    {
        const std::lock_guard lock(mutex);
        if (!decoder) {
            MediaResult<std::shared_ptr<VideoTrackDecoder>> opened = VideoTrackDecoder::open(asset->path());
            if (!opened)
                return opened.error();
            decoder = opened.value();
            decoderInIdleClass = currentThreadIsInIdleClass();
        }
        decoder->setSeeksForStills(still);
        // An image nobody waits for any more (its view gone, a Play pressed, a background image
        // giving way to a player) leaves the decoder's cores at once: a 4K key frame and the two
        // pictures decoded before it shows take most of a second of a core, beside the player's
        // own decoders, which run below this thread.
        decoder->setLeavesBeforeEveryPacket(true);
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
    return m_state->copy(seconds, true, interrupted);
}

void MediaImageGenerator::generateImagesAsynchronously(QList<double> times, Handler handler, Priority priority)
{
    const quint64 generation = m_state->cancelGeneration.load();
    const bool background = priority == Priority::utility;
    // A background run decodes on a thread of the scheduler's idle class, and only decodes there:
    // the run itself and its handler, which may take locks a window or a player takes too (a
    // cache's), run on a utility thread. A thread of the idle class preempted by any wake of
    // another holding such a lock would hold up the window for as long as nothing lets it run.
    BlockingExecutor &executor = background ? BlockingExecutor::utility() : BlockingExecutor::shared();
    executor.post([state = m_state, times = std::move(times), handler = std::move(handler), generation, background] {
        // A handler may use Qt's image plugins (a frame encoded for a cache), which go with the
        // application object: once it is going, the run answers its remaining times as cancelled,
        // and its teardown lets the frame in hand finish.
        const std::optional<ApplicationTeardownGate::Pass> pass = ApplicationTeardownGate::enter();
        const auto left = [&] {
            return !pass || state->cancelGeneration.load() != generation || ApplicationTeardownGate::isClosing();
        };
        // Background images give way while a player plays (or waits for its first frames): it
        // needs the cores now, they do not. The image under way is left too, on the way to its
        // frame (one far into a 4K group of pictures takes most of a second of a core), and read
        // on from there once the player is done.
        const auto givesWay = [&] { return left() || ForegroundActivity::isActive(); };
        for (const double time : times) {
            for (;;) {
                if (background)
                    ForegroundActivity::waitWhileActive(left);
                if (left()) {
                    handler(time, Result::cancelled, {},
                            MediaReadError{MediaReadError::Kind::cancelled, QStringLiteral("Image generation was cancelled.")});
                    break;
                }
                MediaResult<QImage> image = background
                    ? BlockingExecutor::idle().runAndWait([&] { return state->copy(time, false, givesWay); })
                    : state->copy(time, false, left);
                if (!image && image.error().kind == MediaReadError::Kind::cancelled)
                    continue; // given way, or cancelled: answered above
                if (image)
                    handler(time, Result::succeeded, image.value(), {});
                else
                    handler(time, Result::failed, {}, image.error());
                break;
            }
        }
    });
}

void MediaImageGenerator::cancelAllImageGeneration()
{
    ++m_state->cancelGeneration;
}

} // namespace quorvel
