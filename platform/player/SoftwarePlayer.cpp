#include "platform/player/SoftwarePlayer.h"

#include "platform/composition/VideoCompositing.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/ThreadHop.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/PictureThreadPriority.h"
#include "platform/player/PlainVideoCompositor.h"
#include "platform/player/TempoFilter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace quorvel {

namespace {

// Output seconds of sound read per block at least (the first of a play, so the clock starts
// soon) and at most, and how much sound the output is kept holding: enough to ride out the
// pictures' decoders taking the cores, or the player's thread painting, for most of a second.
constexpr double kAudioBlockSeconds = 0.1;
constexpr double kAudioLargestBlockSeconds = 0.25;
constexpr double kAudioLeadSeconds = 1.0;
// Paused with nothing due, how long the ticks rest before one looks again in any case.
constexpr auto kRestingTicks = std::chrono::seconds(1);
// The ticks of an item of more than 120 frames a second come no closer than this.
constexpr double kShortestTickSeconds = 1.0 / 120;
// Playing, the longest (in the clock's time) a picture stands while a newer one comes back late:
// past it the late one shows. Dropping every frame that comes back late left the picture standing
// for as long as the cores stayed short (a burst of load, every frame a decoder's seek), and for
// good once each frame took longer than the pace could grow to.
constexpr double kLongestStillSeconds = 0.25;

} // namespace

// What the worker jobs and their completions share with the player: the player itself while it
// lives (read and cleared on its thread only), the generations that make late results stale,
// and the readers and tempo filter, each used by one worker.
struct SoftwarePlayer::Shared {
    SoftwarePlayer *player = nullptr;
    ThreadHop hop;
    // Written on the player thread, read on the frame thread too (never holding Shared there).
    const std::shared_ptr<std::atomic<quint64>> frameGeneration = std::make_shared<std::atomic<quint64>>(0);
    quint64 audioGeneration = 0; // player thread
    bool frameInFlight = false;  // player thread
    bool audioInFlight = false;  // player thread
    std::shared_ptr<CompositionSourceReader> frameReader;
    std::shared_ptr<CompositionSourceReader> audioReader;
    std::unique_ptr<SerialQueue> frameQueue;
    std::unique_ptr<SerialQueue> audioQueue;
};

SoftwarePlayer::SoftwarePlayer(Options options, QObject *parent)
    : QObject(parent)
    , m_clock(options.clock ? options.clock : Clock::shared())
    , m_audio(options.makeAudioOutput ? options.makeAudioOutput() : makeDefaultAudioOutput(m_clock))
    , m_shared(std::make_shared<Shared>())
    , m_tasks(QStringLiteral("SoftwarePlayer"))
{
    if (!m_audio)
        m_audio = std::make_unique<NullAudioSink>(m_clock);
    m_shared->player = this;
    m_shared->hop = ThreadHop::current();
    m_shared->frameReader = std::make_shared<CompositionSourceReader>(options.openFileLimit);
    m_shared->audioReader = std::make_shared<CompositionSourceReader>(options.openFileLimit);
    m_shared->frameQueue = std::make_unique<SerialQueue>(QStringLiteral("quorvel.player.frames"));
    m_shared->audioQueue = std::make_unique<SerialQueue>(QStringLiteral("quorvel.player.audio"));
    // The frames' worker, and the decoders it opens, give way to the sound's.
    m_shared->frameQueue->post([] { lowerPictureThreadPriority(); });
    m_tasks.start([this] { return runTicks(); });
}

SoftwarePlayer::~SoftwarePlayer()
{
    m_shared->player = nullptr;
    finishPendingSeek(false);
    // The queues run out their posted jobs (each bounded work) and stop; their completions find
    // no player any more.
    m_shared->frameQueue.reset();
    m_shared->audioQueue.reset();
}

QCoro::Task<> SoftwarePlayer::runTicks()
{
    const CancellationToken token = m_tasks.token();
    while (!token.isCancelled()) {
        // Paused with the frame due on screen and nothing on its way, a tick has nothing to do: an
        // idle page would wake at the tick rate for nothing. Otherwise a tick a frame of the
        // item's rate (60 a second for 60p), 30 a second at least. What can change either
        // (playing, a seek, a new item) wakes the ticks at once.
        const double seconds = std::clamp(frameDurationSeconds(), kShortestTickSeconds, tickSeconds);
        const auto interval = isResting() ? std::chrono::duration_cast<Clock::Duration>(kRestingTicks)
                                          : std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        CancellationToken wake;
        m_wakeTicks = wake;
        const CancellationRegistration ending(token, [wake]() mutable { wake.cancel(); });
        try {
            QCoro::Task<> wait = sleep(interval, wake, m_clock);
            co_await std::move(wait);
        } catch (const CancelledError &) {
        }
        m_wakeTicks.reset();
        if (token.isCancelled())
            co_return;
        tick();
    }
}

bool SoftwarePlayer::isResting() const
{
    if (!m_item || m_rate != 0 || m_status != TimeControlStatus::paused || m_shared->frameInFlight || m_earlyFrame)
        return false;
    if (!m_showsFrames)
        return true; // no still is composed until a view shows the frames again
    if (m_waitingForFrame || !m_presentedFrameTime)
        return false;
    return std::abs(m_presentedFrameTime->seconds() - dueFrameSeconds(currentTime().seconds())) < frameDurationSeconds() / 2;
}

bool SoftwarePlayer::isComposingFrame() const
{
    return m_shared->frameInFlight;
}

void SoftwarePlayer::wakeTicks()
{
    if (m_wakeTicks)
        m_wakeTicks->cancel();
}

double SoftwarePlayer::itemDurationSeconds() const
{
    return m_item ? std::max(0.0, m_item->duration().seconds()) : 0.0;
}

double SoftwarePlayer::frameDurationSeconds() const
{
    if (m_item && m_item->videoComposition()) {
        const double seconds = m_item->videoComposition()->frameDuration.seconds();
        if (seconds > 0)
            return seconds;
    }
    return tickSeconds;
}

CompositionTime SoftwarePlayer::currentTime() const
{
    double seconds = m_anchorItemSeconds;
    if (m_status == TimeControlStatus::playing)
        seconds += double(m_rate) * (m_audio->playedSeconds() - m_anchorOutputSeconds);
    return CompositionTime::fromSeconds(std::clamp(seconds, 0.0, itemDurationSeconds()));
}

bool SoftwarePlayer::isReadingSound() const
{
    return m_shared->audioInFlight;
}

quint64 SoftwarePlayer::videoPicturesDecoded() const
{
    return m_shared->frameReader->videoPicturesDecodedInAll();
}

int SoftwarePlayer::openFileCount() const
{
    return m_shared->frameReader->openVideoFileCount() + m_shared->audioReader->openAudioFileCount();
}

void SoftwarePlayer::anchorAt(double itemSeconds)
{
    m_anchorItemSeconds = std::clamp(itemSeconds, 0.0, itemDurationSeconds());
    m_audio->reset();
    m_anchorOutputSeconds = 0;
    m_audioFedUntil = m_anchorItemSeconds;
    ++m_shared->audioGeneration;
    m_shared->audioInFlight = false;
    m_tempo.reset(); // the old one may still be taking a stale block on the worker
}

void SoftwarePlayer::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (m_status != TimeControlStatus::playing || m_rate <= 0)
        return;
    // What the output holds ahead was read with the old muting: it is read again from the clock.
    anchorAt(currentTime().seconds());
    m_anchorOutputSeconds = m_audio->playedSeconds();
    m_audio->resume();
    feedAudio();
}

void SoftwarePlayer::setStatus(TimeControlStatus status)
{
    if (m_status == status)
        return;
    // The clock carries on from where the previous status left it.
    const double now = currentTime().seconds();
    m_status = status;
    // Waiting to play (the first frames of a Play or a seek decoding) needs the cores as much.
    if (status == TimeControlStatus::paused)
        m_playingClaim.reset();
    else if (!m_playingClaim)
        m_playingClaim.emplace();
    m_anchorItemSeconds = now;
    m_anchorOutputSeconds = m_audio->playedSeconds();
    if (status == TimeControlStatus::playing)
        m_audio->resume();
    else
        m_audio->suspend();
    emit timeControlStatusChanged(status);
}

void SoftwarePlayer::updateStatus()
{
    if (m_rate == 0 || !m_item)
        setStatus(TimeControlStatus::paused);
    else if (m_waitingForFrame)
        setStatus(TimeControlStatus::waitingToPlayAtSpecifiedRate);
    else
        setStatus(TimeControlStatus::playing);
}

void SoftwarePlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    wakeTicks();
    finishPendingSeek(false);
    m_item = std::move(item);
    m_compositor.reset();
    m_renderContext.reset();
    m_previewContext.reset();
    m_tempo.reset();
    m_presentedFrame = QImage();
    m_presentedFrameTime.reset();
    m_requestedFrameSeconds.reset();
    m_earlyFrame.reset();
    m_endReported = false;
    ++*m_shared->frameGeneration;
    m_shared->frameInFlight = false;
    // The replaced item's files close on the workers, after whatever they are reading now.
    m_shared->frameQueue->post([reader = m_shared->frameReader] { reader->close(); });
    m_shared->audioQueue->post([reader = m_shared->audioReader] { reader->close(); });
    if (m_item) {
        if (m_item->videoComposition()) {
            const VideoComposition &video = *m_item->videoComposition();
            if (!video.customVideoCompositorClass.isEmpty())
                m_compositor = VideoCompositorRegistry::make(video.customVideoCompositorClass);
            if (!m_compositor)
                m_compositor = std::make_shared<PlainVideoCompositor>();
            m_renderContext = std::make_shared<VideoCompositionRenderContext>(video.renderSize);
        }
    }
    updatePreviewContext();
    const bool wasPlaying = m_status == TimeControlStatus::playing;
    m_status = TimeControlStatus::paused; // re-entered below against the new item's clock
    m_anchorItemSeconds = 0;
    anchorAt(0);
    m_waitingForFrame = m_item != nullptr;
    if (m_item)
        requestFrame(0);
    if (wasPlaying && m_rate != 0)
        emit timeControlStatusChanged(TimeControlStatus::paused);
    updateStatus();
}

void SoftwarePlayer::setShowsFrames(bool shown)
{
    if (shown == m_showsFrames)
        return;
    m_showsFrames = shown;
    wakeTicks();
    // Shown again paused: the frame due comes now. On the next turn, so that a Play in this one
    // (the canvas shows its surface as Play is pressed) finds the decoders as it left them.
    if (shown && m_item && m_rate == 0 && !m_shared->frameInFlight
        && !(m_presentedFrameTime && std::abs(m_presentedFrameTime->seconds() - dueFrameSeconds(currentTime().seconds()))
                                         < frameDurationSeconds() / 2))
        requestFrame(dueFrameSeconds(currentTime().seconds()), true);
}

void SoftwarePlayer::setRate(float rate)
{
    wakeTicks();
    const double now = currentTime().seconds();
    const bool startsMoving = m_rate == 0 && rate != 0;
    if (rate != m_rate)
        dropFrameComposedAhead();
    m_rate = rate;
    m_tempo.reset();
    anchorAt(now);
    if (startsMoving && m_item) {
        m_endReported = false;
        m_composeSeconds = 0; // measured afresh at this pace
        // The clock waits for the first frame composed as playing composes them (at the view's
        // size, from decoders reading on), even with the still of this time on screen: started at
        // once, it would run on while the decoders turn from stills to playing, and the picture
        // would start that far behind its sound.
        ++*m_shared->frameGeneration;
        m_shared->frameInFlight = false;
        m_earlyFrame.reset();
        m_waitingForFrame = true;
        requestFrame(dueFrameSeconds(now));
    }
    if (m_rate == 0 && m_item && m_previewContext && !m_presentedFrame.isNull()
        && QSizeF(m_presentedFrame.size()) != m_renderContext->size()) {
        // Paused: the still on screen is drawn again at full size.
        ++*m_shared->frameGeneration;
        m_shared->frameInFlight = false;
        m_earlyFrame.reset();
        requestFrame(dueFrameSeconds(now));
    }
    if (m_status == TimeControlStatus::playing && rate != 0) {
        // A rate change while playing: the clock goes on from here at the new rate.
        m_anchorOutputSeconds = m_audio->playedSeconds();
        m_audio->resume();
    }
    updateStatus();
    // Waiting for its first frame too: the sound's first block is read beside it, not after it.
    feedAudio();
}

void SoftwarePlayer::seek(const CompositionTime &time, const CompositionTime &, const CompositionTime &,
                          std::function<void(bool)> completion)
{
    wakeTicks();
    finishPendingSeek(false);
    if (!m_item) {
        if (completion)
            completion(false);
        return;
    }
    const double target = std::clamp(time.seconds(), 0.0, itemDurationSeconds());
    const bool wasPlaying = m_status == TimeControlStatus::playing;
    anchorAt(target);
    if (wasPlaying) {
        m_anchorOutputSeconds = m_audio->playedSeconds();
        m_audio->resume();
    }
    m_endReported = false;
    m_seekCompletion = std::move(completion);
    m_seekTarget = target;
    m_waitingForFrame = true;
    ++*m_shared->frameGeneration; // a frame of the old time is stale now
    m_shared->frameInFlight = false;
    m_earlyFrame.reset();
    // At the end (or past it) no clip plays: the last frame is what the end shows, as playing
    // to it leaves on screen.
    requestFrame(std::min(target, dueFrameSeconds(itemDurationSeconds())), m_rate == 0);
    if (!m_showsFrames && m_rate == 0) {
        // No view shows the still: the seek is done, its frame composed once one does.
        m_waitingForFrame = false;
        finishPendingSeek(true);
    }
    updateStatus();
    feedAudio(); // beside the frame waited for, while playing
}

void SoftwarePlayer::preroll(const CompositionTime &time, float rate, bool coming)
{
    if (!m_item || !m_item->composition() || m_rate != 0 || rate == 0 || !std::isfinite(rate))
        return;
    const double seconds = std::clamp(time.seconds(), 0.0, dueFrameSeconds(itemDurationSeconds()));
    const CompositionTime at = CompositionTime::fromSeconds(dueFrameSeconds(seconds));
    m_shared->frameQueue->post([reader = m_shared->frameReader, item = m_item, composition = m_item->composition(),
                                compositor = m_compositor, context = m_previewContext ? m_previewContext : m_renderContext,
                                instruction = instructionAt(m_item->videoComposition(), at), at, rate = double(rate),
                                frame = frameDurationSeconds(), coming] {
        reader->setKeepsDecodedPictures(false);
        reader->setPlaybackRate(rate, frame);
        prerollFrame(*reader, *composition, compositor, context, instruction, at);
        // The clips coming in soon after it too (at a transition far into their groups of
        // pictures): played, they would take the cores from those on screen.
        if (coming)
            readyComingFrames(*reader, *composition, compositor, item->videoComposition(), context,
                              std::abs(rate) * readyAheadSeconds, at.seconds());
    });
}

void SoftwarePlayer::finishPendingSeek(bool finished)
{
    if (!m_seekCompletion)
        return;
    auto completion = std::move(m_seekCompletion);
    m_seekCompletion = nullptr;
    m_seekTarget.reset();
    completion(finished);
}

int SoftwarePlayer::addPeriodicTimeObserver(const CompositionTime &interval, std::function<void(const CompositionTime &)> callback)
{
    const int token = m_nextObserverToken++;
    m_timeObservers.emplace(token, std::make_pair(std::max(0.001, interval.seconds()), std::move(callback)));
    return token;
}

void SoftwarePlayer::removeTimeObserver(int token)
{
    m_timeObservers.erase(token);
    m_lastObserved.erase(token);
}

void SoftwarePlayer::requestFrame(double itemSeconds, bool onTheNextTurn)
{
    if (!m_item || !m_item->composition() || m_shared->frameInFlight || (!m_showsFrames && m_rate == 0))
        return;
    m_shared->frameInFlight = true;
    m_requestedAhead = false;
    m_requestedPlaying = m_status == TimeControlStatus::playing && m_rate != 0;
    m_requestedFrameSeconds = itemSeconds;
    m_requestedAt = m_clock->now();
    const quint64 generation = m_shared->frameGeneration->load();
    const CompositionTime time = CompositionTime::fromSeconds(itemSeconds);
    const auto instruction = instructionAt(m_item->videoComposition(), time);
    const std::weak_ptr<Shared> weak = m_shared;
    const ThreadHop hop = m_shared->hop;
    auto deliver = [weak, hop, generation, itemSeconds](QImage frame) {
        hop.post([weak, generation, itemSeconds, frame = std::move(frame)]() mutable {
            if (const auto shared = weak.lock(); shared && shared->player)
                shared->player->presentFrame(generation, itemSeconds, std::move(frame));
        });
    };
    // A seek or a new item makes the request stale: its reads are left and nothing is composed,
    // so quick seeks do not queue up behind one another.
    auto stale = [latest = m_shared->frameGeneration, generation] { return latest->load() != generation; };
    // Playing, the sources the frames a little ahead show start decoding now: a track about to
    // show under a transition, or a cut to another file, is ready when its time comes.
    // Waiting to play at a rate (after Play, or a seek while playing) counts as playing: the clock
    // starts on a frame from decoders reading on from there.
    std::optional<CompositionTime> ahead;
    if (m_rate != 0)
        ahead = CompositionTime::fromSeconds(std::clamp(itemSeconds + double(m_rate) * prepareAheadSeconds, 0.0, itemDurationSeconds()));
    const auto aheadInstruction = ahead ? instructionAt(m_item->videoComposition(), *ahead) : nullptr;
    // Paused, sought or scrubbed, the pictures decoded are kept for a scrub back over them.
    const bool playing = ahead.has_value();
    const bool awaited = playing && m_waitingForFrame; // the clock starts on it
    auto job = [reader = m_shared->frameReader, item = m_item, composition = m_item->composition(), compositor = m_compositor,
                context = contextForRequest(), instruction, time, deliver, stale, ahead, aheadInstruction, playing, awaited,
                rate = double(m_rate), frame = frameDurationSeconds()] {
        // Stale before it began: the decoders stay as they are, readied for what comes next.
        if (stale())
            return;
        reader->setKeepsDecodedPictures(!playing);
        reader->setPlaybackRate(playing ? rate : 0, frame);
        reader->setFramesAwaited(awaited);
        composeFrame(*reader, *composition, compositor, context, instruction, time, deliver, stale);
        if (ahead && !stale()) {
            readyComingFrames(*reader, *composition, compositor, item->videoComposition(), context,
                              std::abs(rate) * readyAheadSeconds);
            prepareFrame(*reader, *composition, compositor, aheadInstruction, *ahead);
        }
    };
    if (!onTheNextTurn) {
        m_shared->frameQueue->post(std::move(job));
        return;
    }
    // Handed to the worker on the next turn: a Play in this one (the editor seeks to the playhead
    // as it starts playing) makes it stale before it begins, so the decoders readied for that
    // play's speed are not turned back to stills, their pictures thrown away, for nothing.
    hop.post([weak, stale, job = std::move(job)]() mutable {
        const auto shared = weak.lock();
        if (shared && shared->player && shared->frameQueue && !stale())
            shared->frameQueue->post(std::move(job));
    });
}

void SoftwarePlayer::presentFrame(quint64 generation, double itemSeconds, QImage frame)
{
    if (generation != m_shared->frameGeneration->load())
        return; // stale: a seek or a new item came after it was asked for
    m_shared->frameInFlight = false;
    const bool moving = !m_waitingForFrame && m_status == TimeControlStatus::playing && m_rate != 0;
    const double now = currentTime().seconds();
    const double direction = m_rate > 0 ? 1 : -1;
    // Late by more than a frame: its time has passed, the picture would trail the sound.
    const bool late = moving && (now - itemSeconds) * direction > lateness();
    // A frame asked for when due says how long composing takes. One asked for ahead may have
    // waited on the worker for the one before, so its time only bounds composing from above: back
    // in time, it can lower the pace, never raise it. Otherwise the first frames of a play
    // (decoders warming up, 4K) would set the pace for the whole play, one or two frames in three
    // passed over. Back late, it raises the pace as one asked when due does: shown late (see
    // standsTooLong), the next is asked ahead again, and a pace that never rose would leave every
    // frame as late. A still (full size, from decoders opened for it) says nothing of the pace of
    // playing.
    // Up to 1×, one asked when due raises the pace by a frame at most while it comes back in
    // time: a frame slowed by a jump (decoders reading on to a far time) would otherwise set a
    // pace that makes every next request as far a jump, each as slow. One that comes back late
    // (dropped) at least doubles it, up to its own time: raised a frame a time, a pace of eight
    // frames (a starved machine, three decoders under a dissolve) took eight dropped frames to
    // reach, a quarter of a second each, and the picture stood still for two seconds. Above 1×
    // every frame is asked when due, each a jump: its time is the pace, though one that comes back
    // late raises it as at 1x, to twice at most: one frame slowed by a decoder's seek would
    // otherwise ask the next one that far ahead, where every source seeks again, each frame as
    // slow, and the picture never moved again.
    if (m_requestedPlaying) {
        const double took = std::chrono::duration<double>(m_clock->now() - m_requestedAt).count();
        const double frame = frameDurationSeconds();
        const bool readsOn = std::abs(m_rate) <= 1;
        const double raised = std::min(took, std::max(2 * m_composeSeconds, m_composeSeconds + frame));
        m_composeSeconds = late             ? raised
                           : m_requestedAhead ? std::min(m_composeSeconds, took)
                           : !readsOn         ? took
                                              : std::min(took, m_composeSeconds + frame);
    }
    if (late && !standsTooLong()) {
        ++m_droppedFrameCount;
        requestDueFrame();
        return;
    }
    // Early by more than a frame: it waits for the tick that makes it due.
    if (moving && (itemSeconds - now) * direction > earliness()) {
        m_earlyFrame.emplace(itemSeconds, std::move(frame));
        return;
    }
    show(itemSeconds, std::move(frame));
}

bool SoftwarePlayer::standsTooLong() const
{
    // Or will have stood that long by the time the next frame comes: a late frame raises the pace,
    // and under a burst of load each frame took up to twice as long as the one before, so that one
    // dropped a little before the quarter of a second left the picture standing well past it.
    return std::chrono::duration<double>(m_clock->now() - m_shownAt).count() + 2 * m_composeSeconds >= kLongestStillSeconds;
}

void SoftwarePlayer::show(double itemSeconds, QImage frame)
{
    m_presentedFrame = std::move(frame);
    m_presentedFrameTime = CompositionTime::fromSeconds(itemSeconds);
    m_shownAt = m_clock->now();
    ++m_presentedFrameCount;
    emit frameChanged();
    if (m_waitingForFrame) {
        m_waitingForFrame = false;
        updateStatus();
        finishPendingSeek(true);
        if (m_status == TimeControlStatus::playing)
            feedAudio();
    }
    requestNextFrame(itemSeconds);
}

void SoftwarePlayer::dropFrameComposedAhead()
{
    // Composed for the pace that ends here; a frame asked for by a seek is still wanted.
    if (m_waitingForFrame)
        return;
    ++*m_shared->frameGeneration;
    m_shared->frameInFlight = false;
    m_earlyFrame.reset();
}

void SoftwarePlayer::requestNextFrame(double shownSeconds)
{
    // Playing, the next frame is composed while this one is on screen and waits for its tick,
    // instead of being asked for at the tick: a frame that takes most of a tick to compose would
    // otherwise come a tick late and every other frame be passed over.
    // Above 1× the ticks cover more frames than are shown: those are asked for at the ticks.
    if (m_status != TimeControlStatus::playing || m_rate == 0 || std::abs(m_rate) > 1 || m_shared->frameInFlight || m_earlyFrame)
        return;
    const double frame = frameDurationSeconds();
    const double ahead = currentTime().seconds() + double(m_rate) * m_composeSeconds;
    const double next = dueFrameSeconds(m_rate > 0 ? std::max(shownSeconds + frame, ahead) : std::min(shownSeconds - frame, ahead));
    if (std::abs(next - shownSeconds) >= frame / 2) {
        requestFrame(next);
        m_requestedAhead = true;
    }
}

void SoftwarePlayer::setPreviewSize(QSize devicePixels)
{
    if (devicePixels == m_previewSize)
        return;
    m_previewSize = devicePixels;
    updatePreviewContext();
}

void SoftwarePlayer::updatePreviewContext()
{
    m_previewContext.reset();
    if (!m_renderContext || m_previewSize.isEmpty())
        return;
    const QSizeF full = m_renderContext->size();
    if (full.isEmpty())
        return;
    const QSizeF fitted = full.scaled(QSizeF(m_previewSize), Qt::KeepAspectRatio);
    const QSize pixels(std::max(1, int(std::lround(fitted.width()))), std::max(1, int(std::lround(fitted.height()))));
    if (pixels.width() >= full.width() || pixels.height() >= full.height())
        return; // the view is as large as the render: full size it is
    m_previewContext = std::make_shared<VideoCompositionRenderContext>(
        QSizeF(pixels), QTransform::fromScale(pixels.width() / full.width(), pixels.height() / full.height()));
}

std::shared_ptr<const VideoCompositionRenderContext> SoftwarePlayer::contextForRequest() const
{
    return m_previewContext && m_rate != 0 ? m_previewContext : m_renderContext;
}

double SoftwarePlayer::lateness() const
{
    // A frame of item time per tick at 1× and below; the ticks cover more frames above it.
    return frameDurationSeconds() * std::max(1.0, std::abs(double(m_rate))) + 1e-6;
}

double SoftwarePlayer::earliness() const
{
    // Half a frame of item time at any rate: a frame composed ahead waits for the tick nearest
    // its time, never shown further ahead of the sound than that.
    return frameDurationSeconds() / 2 + 1e-6;
}

double SoftwarePlayer::dueFrameSeconds(double itemSeconds) const
{
    const double frame = frameDurationSeconds();
    return std::clamp(std::floor(itemSeconds / frame + 1e-6) * frame, 0.0, std::max(0.0, itemDurationSeconds() - frame));
}

void SoftwarePlayer::feedAudio()
{
    if (!m_item || !m_item->composition() || m_rate <= 0 || m_shared->audioInFlight)
        return;
    const double end = itemDurationSeconds();
    // The lead is what the output holds, in its own time: the tempo filter holds back a window
    // of what it is given, so a lead counted in item time sent would be met while the output ran
    // dry, and with it the clock would stop for good (4× and up).
    const double queued = m_audio->queuedSeconds();
    if (m_audioFedUntil >= end || queued >= kAudioLeadSeconds)
        return;
    const double start = m_audioFedUntil;
    // Up to the lead, a block at a time: the output has the first soon, the rest follows.
    const double wanted = std::clamp(kAudioLeadSeconds - queued, kAudioBlockSeconds, kAudioLargestBlockSeconds) * double(m_rate);
    const double length = std::min(wanted, end - start);
    if (!(length > 0))
        return;
    m_audioFedUntil = start + length;
    m_shared->audioInFlight = true;
    const quint64 generation = m_shared->audioGeneration;
    const double tempo = double(m_rate);
    const bool muted = m_muted;
    const bool last = m_audioFedUntil >= end;
    if (!m_tempo && std::abs(tempo - 1.0) > 1e-6)
        m_tempo = TempoFilter::make(AudioOutput::sampleRate, AudioOutput::channels, std::clamp(tempo, 0.5, 100.0));
    const std::weak_ptr<Shared> weak = m_shared;
    const ThreadHop hop = m_shared->hop;
    // The filter belongs to this generation and runs on the sound's worker with the read, off the
    // player's thread: the jobs of one generation run there in order, and a rate change or seek
    // only drops the player's hold on it (what comes of it afterwards is stale).
    m_shared->audioQueue->post([reader = m_shared->audioReader, composition = m_item->composition(),
                                mix = m_item->audioMix(), start, length, filter = m_tempo, muted, last, weak, hop, generation] {
        std::vector<qint16> block = reader->audioBlock(*composition, mix, start, length);
        if (filter) {
            std::vector<qint16> out = filter->process(block.data(), int(block.size() / AudioOutput::channels));
            if (last) {
                std::vector<qint16> rest = filter->flush();
                out.insert(out.end(), rest.begin(), rest.end());
            }
            block = std::move(out);
        }
        if (muted)
            std::fill(block.begin(), block.end(), qint16(0));
        hop.post([weak, generation, block = std::move(block)]() mutable {
            const auto shared = weak.lock();
            if (!shared || !shared->player || generation != shared->audioGeneration)
                return;
            shared->audioInFlight = false;
            SoftwarePlayer &player = *shared->player;
            player.m_audio->write(block);
            // The tempo filter holds back its first window: keep reading until the output
            // has its lead.
            if (player.m_status == TimeControlStatus::playing)
                player.feedAudio();
        });
    });
}

void SoftwarePlayer::handleItemEnd()
{
    if (m_endReported)
        return;
    m_endReported = true;
    PlayerItem *item = m_item.get();
    if (m_actionAtItemEnd == ActionAtItemEnd::pause) {
        const double end = itemDurationSeconds();
        dropFrameComposedAhead();
        m_rate = 0;
        m_tempo.reset();
        anchorAt(end);
        updateStatus();
    }
    emit itemDidPlayToEndTime(item);
}

void SoftwarePlayer::tick()
{
    if (!m_item)
        return;
    const bool moving = m_status == TimeControlStatus::playing && m_rate != 0;
    if (moving) {
        feedAudio();
        // Observers hear every tick's time, the one that reaches the end included, before the
        // end pauses the player.
        const CompositionTime time = currentTime();
        for (auto &[token, observer] : m_timeObservers) {
            const auto last = m_lastObserved.find(token);
            if (last != m_lastObserved.end() && std::abs(time.seconds() - last->second) + 1e-9 < observer.first * 0.5)
                continue;
            m_lastObserved[token] = time.seconds();
            observer.second(time);
        }
        // The end: the clock is there, or every sound up to it has been sent and played (the
        // tempo filter's output may fall a few samples short of the exact length).
        const bool soundDone = m_audioFedUntil >= itemDurationSeconds() && !m_shared->audioInFlight
                               && m_audio->queuedSeconds() <= 0;
        if (m_item && m_rate > 0 && m_status == TimeControlStatus::playing
            && (currentTime().seconds() >= itemDurationSeconds() - 1e-6 || soundDone))
            handleItemEnd();
    }
    if (!m_item)
        return;
    const double now = currentTime().seconds();
    const double frame = frameDurationSeconds();
    const double due = dueFrameSeconds(now);
    if (m_earlyFrame && (m_earlyFrame->first - now) * (m_rate < 0 ? -1 : 1) <= earliness()) {
        auto [seconds, image] = std::move(*m_earlyFrame);
        m_earlyFrame.reset();
        if (now - seconds > lateness() && !standsTooLong())
            ++m_droppedFrameCount; // the clock jumped past it
        else
            show(seconds, std::move(image));
    }
    const bool shown = m_presentedFrameTime && std::abs(m_presentedFrameTime->seconds() - due) < frame / 2;
    if (!shown)
        requestDueFrame();
}

void SoftwarePlayer::requestDueFrame()
{
    if (m_shared->frameInFlight || m_earlyFrame)
        return; // one frame is composed at a time: while it is, the ticks that pass are skipped
    // Playing, ask for the frame that will be due once composed, at the pace of the last one.
    const double now = currentTime().seconds();
    const bool playing = m_status == TimeControlStatus::playing && m_rate != 0;
    requestFrame(dueFrameSeconds(playing ? now + double(m_rate) * m_composeSeconds : now));
}

} // namespace quorvel
