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

namespace {

// A decoder and whether it was opened on a thread of the scheduler's idle class, whose frame and
// slice threads are then in that class too.
struct OpenDecoder {
    std::shared_ptr<VideoTrackDecoder> decoder;
    bool inIdleClass = false;
};

// Closing a decoder of the idle class joins its frame and slice threads, each once it has finished
// the picture it decodes ahead: on a machine whose cores are all busy (an export, a build) that
// took seconds of the thread that let it go, the window's as a changed file is dropped or a page
// closes, and under the frame cache's lock. Such a decoder let go outside that class is closed
// beside it instead, where nothing waits for it.
void close(OpenDecoder opened)
{
    if (!opened.decoder || !opened.inIdleClass || currentThreadIsInIdleClass())
        return;
    try {
        BlockingExecutor::besideIdle().post([closing = std::move(opened.decoder)] {});
    } catch (...) {
        // No thread to close it on: it closes here.
    }
}

} // namespace

struct MediaImageGenerator::State {
    std::shared_ptr<const MediaAsset> asset;
    Settings settings; // its tolerances are not read: the one below is
    // The frame on screen at the time, or one within this after it: none earlier than the one on
    // screen is ever given, so the tolerance before the time is not kept.
    std::atomic<double> toleranceAfter{0};
    std::atomic<quint64> cancelGeneration{0};

    // Decodes on threads outside the idle class, one at a time (a run waits for a still).
    std::mutex mutex; // guards the decoder below
    OpenDecoder decoder;
    // The decoder of the idle-class decodes, between them; taken and given back without a lock, so
    // that no other thread ever waits for one of that class, which may wait long for a core and
    // is preempted by any wake of another, whatever it holds. A second such decode at the same
    // time opens a decoder of its own.
    std::atomic<OpenDecoder *> idleDecoder{nullptr};

    ~State()
    {
        close(std::move(decoder));
        if (OpenDecoder *parked = idleDecoder.exchange(nullptr)) {
            close(std::move(*parked));
            delete parked;
        }
    }

    // `still`: one image asked on its own (see VideoTrackDecoder::setSeeksForStills), not one of
    // a run of times read on in order.
    MediaResult<QImage> copy(double seconds, bool still, const std::function<bool()> &interrupted = {})
    {
        if (!currentThreadIsInIdleClass()) {
            const std::lock_guard lock(mutex);
            return copyWith(decoder, seconds, still, interrupted);
        }
        std::unique_ptr<OpenDecoder> taken(idleDecoder.exchange(nullptr));
        if (!taken)
            taken = std::make_unique<OpenDecoder>();
        MediaResult<QImage> image = copyWith(*taken, seconds, still, interrupted);
        // Given back for the next decode to read on from where it stands; one given back by another
        // decode meanwhile is kept instead, and this one closes here, on its own threads' class.
        OpenDecoder *expected = nullptr;
        if (taken->decoder && idleDecoder.compare_exchange_strong(expected, taken.get()))
            (void)taken.release();
        return image;
    }

    MediaResult<QImage> copyWith(OpenDecoder &opened, double seconds, bool still, const std::function<bool()> &interrupted)
    {
        if (!opened.decoder) {
            MediaResult<std::shared_ptr<VideoTrackDecoder>> made = VideoTrackDecoder::open(asset->path());
            if (!made)
                return made.error();
            opened = {made.value(), currentThreadIsInIdleClass()};
        }
        VideoTrackDecoder &decoding = *opened.decoder;
        decoding.setSeeksForStills(still);
        // An image nobody waits for any more (its view gone, a Play pressed, a background image
        // giving way to a player) leaves the decoder's cores at once: a 4K key frame and the two
        // pictures decoded before it shows take most of a second of a core, beside the player's
        // own decoders, which run below this thread.
        decoding.setLeavesBeforeEveryPacket(true);
        MediaResult<DecodedVideoFrame> frame = decoding.frameAt(seconds, toleranceAfter.load(), interrupted);
        if (!frame)
            return frame.error();
        QImage image = decoding.image(frame.value(), settings.maximumSize, settings.appliesPreferredTrackTransform);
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
    m_state->toleranceAfter = settings.toleranceAfter;
}

MediaImageGenerator::~MediaImageGenerator() = default;

const std::shared_ptr<const MediaAsset> &MediaImageGenerator::asset() const
{
    return m_state->asset;
}

void MediaImageGenerator::setTolerances(double /*before*/, double after)
{
    // Without a lock: a decode under way (of the idle class, say) holds up no caller.
    m_state->toleranceAfter = after;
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
    // cache's), run at utility priority, beside the idle executor (see besideIdle). A thread of the
    // idle class preempted by any wake of another holding such a lock would hold up the window for
    // as long as nothing lets it run.
    BlockingExecutor &executor = background ? BlockingExecutor::besideIdle() : BlockingExecutor::shared();
    executor.post([state = m_state, times = std::move(times), handler = std::move(handler), generation, background] {
        const auto left = [&] {
            return state->cancelGeneration.load() != generation || ApplicationTeardownGate::isClosing();
        };
        const auto cancelled = [&](double time) {
            handler(time, Result::cancelled, {},
                    MediaReadError{MediaReadError::Kind::cancelled, QStringLiteral("Image generation was cancelled.")});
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
                    cancelled(time);
                    break;
                }
                MediaResult<QImage> image = background
                    ? BlockingExecutor::idle().runAndWait([&] { return state->copy(time, false, givesWay); })
                    : state->copy(time, false, left);
                if (!image && image.error().kind == MediaReadError::Kind::cancelled)
                    continue; // given way, or cancelled: answered above
                // A handler may use Qt's image plugins (a frame encoded for a cache), which go with
                // the application object: an answer holds the teardown's gate, and once the
                // application is going the run answers as cancelled. Only an answer holds it, never
                // a decode: the teardown waits for the answer in hand, not for a decode of the idle
                // class, which on busy cores may get none for as long as they stay busy.
                const std::optional<ApplicationTeardownGate::Pass> pass = ApplicationTeardownGate::enter();
                if (!pass)
                    cancelled(time);
                else if (image)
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
