#include "platform/player/VideoDecodeAhead.h"

#include "platform/media/DecodedPictureCache.h"
#include "platform/media/FramesUnderWay.h"
#include "platform/media/LibavHandles.h"
#include "platform/media/MediaSourceIdentity.h"
#include "platform/media/VideoTrackDecoder.h"
#include "platform/player/PictureThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

// A request this many frames ahead of the worker waits for it to read on into the queue; one
// further is a request of its own, which the decoder reaches by reading on or by a seek, whichever
// decodes less, converting only the frame asked for.
constexpr double kReadOnFrames = 3;

// Frames kept once passed, for a step back onto them: two at least, and those of the last tenth
// of a second and a little more (a clip handed from its transition's track to its own at a slower
// speed steps back a few frames, 60p five).
constexpr size_t kPassedKept = 2;
constexpr double kPassedKeptSeconds = 0.12;

// Played at least this many frames a step (2x and up at a screen tick a frame), a source whose
// decoder trails the clock is not waited for (see frameAt).
constexpr double kCatchUpFromFrames = 2;
// A decoder catching up goes to the next key frame when it lies within this many of the lags
// allowed (see VideoTrackDecoder::fastLagWallSeconds), else to a lag past the time asked.
constexpr double kCatchUpKeyWithinLags = 3;
// Meanwhile its newest picture shows for a time at most this many lags after it: a jump further
// (a seek while playing) waits for the frame itself.
constexpr double kShownWhileCatchingUpLags = 4;
// While the times asked follow the clock, a second of wall time: a decoder slower than the rate
// played leaves its layer that late for a while, where waiting for it would hold every layer's
// picture, frame after frame, as each one asked lies further ahead. Asked frame after frame (the
// last time no longer ago than this), however late: a layer that falls further behind (an inset
// whose chain of reference pictures takes a core of its own at 4x) would otherwise hold the frame
// for its seek, the frame come back late and the next one asked lie as far ahead, so that every
// layer seeks.
constexpr double kShownWhileFollowingLags = 10;
constexpr double kFrameAfterFrameSeconds = 0.5;
// A time asked follows the clock when it lies on from the one asked before by no more than the
// rate played moves in the wall time between them, times this slack (a frame composed late asks
// the time the clock reached by then), plus this many steps of the rate.
constexpr double kFollowingRateSlack = 1.5;
constexpr double kFollowingSteps = 2;
// A source yielding to a larger one short of pictures looks at it again after this long.
constexpr std::chrono::milliseconds kYieldLookAgain{2};
// Played fast, a source yielding to a larger one short of pictures decodes all the same once the
// picture it shows has stood this long in wall time with no newer one to show: where the cores
// cannot decode every layer, each shows fewer pictures, and none stands still while the larger
// one is short of pictures all along (a 4K clip of nothing but pictures each referring to the one
// before, under a 50p inset far from its next key frame).
constexpr std::chrono::milliseconds kYieldsWhileStoodAtMost{100};

QImage premultiplied(QImage image)
{
    // Opaque 32-bit pixels are already premultiplied: no copy for the common case.
    if (image.format() == QImage::Format_RGB32) {
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        return image;
    }
    // With alpha, premultiplied where the pixels lie: no second picture made and copied to.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The largest size a picture at `scale` of the frame's display size may have; no limit at 1.
QSize scaledBound(const AVFrame &frame, double scale)
{
    if (!(scale < 1))
        return {};
    const QSize display = VideoFrameConverter::displaySize(frame);
    return QSize(std::max(1, int(std::ceil(display.width() * scale))), std::max(1, int(std::ceil(display.height() * scale))));
}

// Premultiplied, with the ratio of its width to the frame's display width as its device pixel
// ratio, so painters and placements keep measuring it in source pixels.
QImage drawnPicture(QImage image, const AVFrame &frame)
{
    if (image.isNull())
        return image;
    image = premultiplied(std::move(image));
    const int display = VideoFrameConverter::displaySize(frame).width();
    if (display > 0 && image.width() != display)
        image.setDevicePixelRatio(double(image.width()) / display);
    return image;
}

} // namespace

std::shared_ptr<VideoDecodeAhead> VideoDecodeAhead::open(const QString &path, int depth,
                                                         std::shared_ptr<DecodedPictureCache> pictures,
                                                         std::shared_ptr<std::atomic<quint64>> tally)
{
    auto decoder = VideoTrackDecoder::open(path);
    if (!decoder)
        return nullptr;
    libav::keepFrameMemory();
    // Kept under the file's version as it was opened: a file rewritten in place is never answered
    // with the old one's pictures.
    const auto identity = MediaSourceIdentity::of(path);
    const QString version = identity ? path + QStringLiteral("|%1|%2").arg(identity->size).arg(identity->modifiedNanoseconds) : path;
    std::shared_ptr<VideoDecodeAhead> made(new VideoDecodeAhead(decoder.value(), depth, version, pictures));
    // The worker alone decodes, and it stops before the object goes.
    decoder.value()->setDecodedFrameObserver([source = made.get(), pictures, version, tally](const DecodedVideoFrame &frame) {
        ++source->m_decoded;
        if (tally)
            ++*tally;
        if (pictures && source->m_keeping)
            pictures->insert(version, frame);
        if (source->m_collectsOnTheWay && frame.frame) {
            const std::lock_guard lock(source->m_mutex);
            source->m_onTheWay = Picture{frame.seconds, frame.duration, frame.frame, QImage(), -1};
        }
    });
    return made;
}

VideoDecodeAhead::VideoDecodeAhead(std::shared_ptr<VideoTrackDecoder> decoder, int depth, QString pictureKey,
                                   std::shared_ptr<DecodedPictureCache> pictures)
    : m_decoder(std::move(decoder))
    , m_pictureKey(std::move(pictureKey))
    , m_pictures(std::move(pictures))
    , m_frameSeconds(m_decoder->nominalFrameRate() > 0 ? 1.0 / m_decoder->nominalFrameRate() : 1.0 / 30)
    , m_durationSeconds(m_decoder->durationSeconds())
    , m_displaySize(m_decoder->displaySize())
    , m_depth(std::max(1, depth))
    , m_worker([this] { run(); })
{
}

VideoDecodeAhead::~VideoDecodeAhead()
{
    stop();
    m_worker.join();
}

void VideoDecodeAhead::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        abandonBelow(std::numeric_limits<quint64>::max());
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::setDepth(int depth)
{
    {
        const std::lock_guard lock(m_mutex);
        m_depth = std::max(1, depth);
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::setReadStride(double frames, double rate)
{
    {
        const std::lock_guard lock(m_mutex);
        const double stride = std::isfinite(frames) ? std::max(1.0, frames) : 1.0;
        m_playedRate = std::isfinite(rate) && rate > 0 ? std::max(1.0, rate) : stride;
        if (stride == m_strideFrames)
            return;
        // What was read at the old stride passed over frames the new one shows (the next request
        // then decodes its own frame, and reading ahead waits for it), unless the old one read
        // every frame (a still before a Play) or the new one shows a frame in so many of those
        // (at 1x, before a Play at 2x).
        const double times = stride / m_strideFrames;
        const bool kept = m_strideFrames == 1 || (std::abs(times - std::round(times)) < 1e-6 && times > 1);
        m_strideFrames = stride;
        if (!kept) {
            m_queue.clear();
            m_passed.clear();
            m_shown.reset();
            m_atEnd = true;
        }
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::yieldTo(std::weak_ptr<VideoDecodeAhead> larger)
{
    yieldTo(std::vector<std::weak_ptr<VideoDecodeAhead>>{std::move(larger)}, Yielding::playedFast);
}

void VideoDecodeAhead::yieldTo(std::vector<std::weak_ptr<VideoDecodeAhead>> others, Yielding when,
                               std::optional<std::chrono::steady_clock::time_point> until)
{
    const std::lock_guard lock(m_mutex);
    m_yieldsTo = std::move(others);
    m_yielding = when;
    m_yieldsUntil = until;
}

bool VideoDecodeAhead::shortOfPictures() const
{
    const std::lock_guard lock(m_mutex);
    if (m_stopping)
        return false;
    const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
    return answering || (!m_atEnd && !endedBeforeNext() && queueShort());
}

bool VideoDecodeAhead::passedShows(const Picture &passed, double seconds) const
{
    return passed.seconds <= seconds + 1e-6 && seconds + 1e-6 < std::max(passed.seconds + passed.duration, passed.readsNext);
}

bool VideoDecodeAhead::queueHolds(double seconds) const
{
    if (m_queue.empty())
        return false;
    if (m_queue.front().seconds > seconds + 1e-6)
        return std::any_of(m_passed.begin(), m_passed.end(), [&](const Picture &passed) { return passedShows(passed, seconds); });
    const Picture &last = m_queue.back();
    return seconds + 1e-6 < last.seconds + std::max(last.duration, m_strideFrames * m_frameSeconds);
}

bool VideoDecodeAhead::holds(double seconds) const
{
    const std::lock_guard lock(m_mutex);
    return queueHolds(seconds);
}

bool VideoDecodeAhead::readsOnTo(double seconds) const
{
    const std::lock_guard lock(m_mutex);
    if (m_stopping || !std::isfinite(seconds))
        return false;
    const double reach = kReadOnFrames * m_strideFrames * m_frameSeconds;
    if (queueHolds(seconds))
        return true;
    const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
    if (answering && seconds + 1e-6 >= m_requestSeconds && seconds < m_requestSeconds + reach)
        return true;
    return readsTowards(seconds);
}

bool VideoDecodeAhead::heldBeforeNext() const
{
    return m_holdPast && m_nextSeconds > *m_holdPast + 1e-6;
}

bool VideoDecodeAhead::endedBeforeNext() const
{
    return m_readsUntil && m_nextSeconds > *m_readsUntil + 1e-6;
}

bool VideoDecodeAhead::queueShort() const
{
    return 2 * int(m_queue.size()) < depthNow();
}

bool VideoDecodeAhead::yieldsNow(std::unique_lock<std::mutex> &lock)
{
    // A catch-up sent to a key frame the clock has passed decodes that one picture at once: it is
    // the layer's picture of about the clock's time.
    const bool toPassedKey = m_passedKey && !(m_onTheWay && m_onTheWay->seconds > *m_passedKey - 1e-6);
    const bool applies = m_yielding == Yielding::playedFast ? catchesUp() && !standsTooLong() && !toPassedKey
                                                            : m_yielding == Yielding::playing && !m_keeping;
    if (!applies || m_stopping || (m_yieldsUntil && std::chrono::steady_clock::now() >= *m_yieldsUntil))
        return false;
    std::vector<std::shared_ptr<VideoDecodeAhead>> others;
    for (const auto &weak : m_yieldsTo)
        if (auto other = weak.lock(); other && other.get() != this)
            others.push_back(std::move(other));
    if (others.empty())
        return false;
    // Not under this source's lock: each other's is taken alone, never inside another.
    lock.unlock();
    const bool yields = std::any_of(others.begin(), others.end(), [](const auto &other) { return other->shortOfPictures(); });
    lock.lock();
    if (yields) // the others have no signal for this one: looked at again shortly
        m_changed.wait_for(lock, kYieldLookAgain);
    return yields;
}

void VideoDecodeAhead::noteShown(const Picture &picture)
{
    if (!m_shown || std::abs(m_shown->seconds - picture.seconds) > 1e-6)
        m_shownSince = std::chrono::steady_clock::now();
    m_shown = picture;
}

bool VideoDecodeAhead::standsTooLong() const
{
    if (!m_shown || std::chrono::steady_clock::now() - m_shownSince < kYieldsWhileStoodAtMost)
        return false;
    const auto newer = [&](const Picture &picture) { return picture.seconds > m_shown->seconds + 1e-6; };
    const bool replied = m_replyID == m_requestID && m_reply && newer(*m_reply);
    return !replied && !(m_onTheWay && newer(*m_onTheWay)) && std::none_of(m_queue.begin(), m_queue.end(), newer);
}

bool VideoDecodeAhead::leavesForPassedKeyFrame(quint64 id, double target)
{
    if (id != m_requestID || m_workingOn != id || !m_caughtUp || !m_onTheWay || !catchesUp() || !std::isfinite(m_asked))
        return false;
    const std::optional<double> key = m_decoder->keyFrameAfter(m_onTheWay->seconds);
    if (!key || *key <= target + 1e-6 || *key > m_asked + 1e-6)
        return false;
    askCatchUp(m_asked);
    m_passedKey = key;
    return true;
}

void VideoDecodeAhead::abandonBelow(quint64 id)
{
    m_abandonBelow = id;
    // Paused, the worker's read may wait for the picture of another decoder seeking to the same
    // frame (see VideoTrackDecoder::setSeeksForStills), which asks whether it is still wanted only
    // when told: left now, it leaves that wait now, not once the other seek ends.
    FramesUnderWay::shared().askAgain();
}

void VideoDecodeAhead::yieldOnTheWay(quint64 id, double target)
{
    std::unique_lock lock(m_mutex);
    // Looked at again while it yields too: a starved layer's clock passes key frames meanwhile.
    while (id >= m_abandonBelow.load() && !leavesForPassedKeyFrame(id, target) && yieldsNow(lock)) {
    }
}

int VideoDecodeAhead::queuedCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

void VideoDecodeAhead::passOver(size_t count)
{
    for (size_t k = 0; k < count && !m_queue.empty(); ++k) {
        m_passed.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    while (m_passed.size() > kPassedKept && m_passed.front().seconds < m_passed.back().seconds - kPassedKeptSeconds)
        m_passed.pop_front();
}

std::optional<VideoDecodeAhead::Picture> VideoDecodeAhead::lookup(double seconds)
{
    // A step back onto a frame just passed (a clip handed from its transition's track to its own,
    // whose times run a little behind; played fast, a frame asked a frame or two of the source
    // before the one shown last, as the player's pace falls): answered from those kept, not by a
    // seek back from the key frame, however far into its group of pictures.
    if (!m_queue.empty() && seconds + 1e-6 < m_queue.front().seconds) {
        for (auto it = m_passed.rbegin(); it != m_passed.rend(); ++it)
            if (passedShows(*it, seconds))
                return *it;
        return std::nullopt;
    }
    for (size_t k = 0; k < m_queue.size(); ++k) {
        if (m_queue[k].seconds > seconds + 1e-6)
            break;
        const bool followed = k + 1 < m_queue.size();
        if (followed && m_queue[k + 1].seconds <= seconds + 1e-6)
            continue;
        // The last one queued answers only while it lasts, or until the next one read ahead: the
        // one after it is not read yet.
        const double lasts = std::max(m_queue[k].duration, m_strideFrames * m_frameSeconds);
        if (!followed && !m_atEnd && seconds + 1e-6 >= m_queue[k].seconds + lasts)
            break;
        // The frame stays at the front: the next request may fall on it again.
        passOver(k);
        return m_queue.front();
    }
    return std::nullopt;
}

bool VideoDecodeAhead::readsTowards(double seconds) const
{
    if (m_atEnd || m_request)
        return false;
    const double from = m_queue.empty() ? m_nextSeconds - m_frameSeconds : m_queue.front().seconds;
    return seconds + 1e-6 >= from && seconds < m_nextSeconds + kReadOnFrames * m_strideFrames * m_frameSeconds;
}

QImage VideoDecodeAhead::atScale(const Picture &picture, double scale)
{
    if (picture.scale == scale || !picture.frame)
        return picture.image;
    const std::lock_guard lock(m_convertMutex);
    return drawnPicture(m_converter.image(*picture.frame, scaledBound(*picture.frame, scale), 0), *picture.frame);
}

std::optional<QImage> VideoDecodeAhead::kept(double seconds, double scale)
{
    if (!m_pictures)
        return std::nullopt;
    const std::optional<DecodedVideoFrame> frame = m_pictures->find(m_pictureKey, seconds);
    if (!frame || !frame->frame)
        return std::nullopt;
    QImage image = atScale(Picture{frame->seconds, frame->duration, frame->frame, QImage(), -1}, scale);
    if (image.isNull())
        return std::nullopt;
    return image;
}

bool VideoDecodeAhead::catchesUp() const
{
    return m_playedRate >= kCatchUpFromFrames && !m_keeping;
}

bool VideoDecodeAhead::trailsFar(double seconds) const
{
    if (m_keeping)
        return false;
    const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
    const std::optional<double> heading = answering         ? std::optional<double>(m_requestSeconds)
                                          : !m_queue.empty() ? std::optional<double>(m_queue.back().seconds)
                                          : m_atEnd          ? std::nullopt
                                                             : std::optional<double>(m_nextSeconds);
    return heading && seconds - *heading > kReadOnFrames * m_frameSeconds + 1e-6;
}

bool VideoDecodeAhead::caughtUpPast(double seconds) const
{
    if (m_keeping || !m_caughtUp)
        return false;
    const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
    const std::optional<double> heading = answering         ? std::optional<double>(m_requestSeconds)
                                          : !m_queue.empty() ? std::optional<double>(m_queue.front().seconds)
                                                             : std::nullopt;
    return heading && *heading > seconds + 1e-6 && *heading - seconds <= (kCatchUpKeyWithinLags + 1) * fastLag();
}

double VideoDecodeAhead::fastLag() const
{
    return VideoTrackDecoder::fastLagWallSeconds * m_playedRate;
}

std::optional<VideoDecodeAhead::Picture> VideoDecodeAhead::newestBefore(double seconds) const
{
    const double lags = m_followsClock ? kShownWhileFollowingLags : kShownWhileCatchingUpLags;
    const auto near = [&](const Picture &picture) {
        return picture.seconds <= seconds + 1e-6 && (m_frameAfterFrame || seconds - picture.seconds <= lags * fastLag());
    };
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it)
        if (it->seconds <= seconds + 1e-6)
            return near(*it) ? std::optional<Picture>(*it) : std::nullopt;
    if (m_shown && near(*m_shown) && !readsFarAhead(seconds))
        return m_shown;
    return std::nullopt;
}

// Playing, a time asked at or past the picture shown never takes a picture from before it: a
// catch-up that went back to a key frame the clock had passed (a starved layer played fast) would
// otherwise show that key frame after a later picture of its group, the layer stepping back.
VideoDecodeAhead::Picture VideoDecodeAhead::notBehindShown(const Picture &picture, double seconds) const
{
    if (!m_keeping && m_shown && picture.seconds + 1e-6 < m_shown->seconds && m_shown->seconds <= seconds + 1e-6)
        return *m_shown;
    return picture;
}

VideoDecodeAhead::Picture VideoDecodeAhead::newerOnTheWay(double seconds, const Picture &shown) const
{
    if (m_onTheWay && m_onTheWay->seconds > shown.seconds + 1e-6 && m_onTheWay->seconds <= seconds + 1e-6)
        return *m_onTheWay;
    return shown;
}

QImage VideoDecodeAhead::showsNow(std::unique_lock<std::mutex> &lock, const Picture &picture, double scale)
{
    noteShown(picture);
    if (picture.scale == scale || !picture.frame) {
        lock.unlock();
        return picture.image;
    }
    lock.unlock();
    QImage image = atScale(picture, scale);
    lock.lock();
    for (std::optional<Picture> *kept : {&m_shown, &m_onTheWay}) {
        if (*kept && (*kept)->frame == picture.frame) {
            (*kept)->image = image;
            (*kept)->scale = scale;
        }
    }
    lock.unlock();
    return image;
}

bool VideoDecodeAhead::readsFarAhead(double seconds) const
{
    const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
    const std::optional<double> heading = answering         ? std::optional<double>(m_requestSeconds)
                                          : !m_queue.empty() ? std::optional<double>(m_queue.front().seconds)
                                          : m_atEnd          ? std::nullopt
                                                             : std::optional<double>(m_nextSeconds);
    return heading && *heading - seconds > (kCatchUpKeyWithinLags + 1) * fastLag();
}

void VideoDecodeAhead::noteAsked(double seconds)
{
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - m_askedAt).count();
    const double moved = seconds - m_asked;
    m_followsClock = std::isfinite(m_asked) && moved > -1e-6
                     && moved <= kFollowingRateSlack * m_playedRate * wall + kFollowingSteps * m_strideFrames * m_frameSeconds;
    m_frameAfterFrame = m_followsClock && wall <= kFrameAfterFrameSeconds;
    m_asked = seconds;
    m_askedAt = now;
}

void VideoDecodeAhead::catchUp(double seconds)
{
    // Catching up already; a request left since (its frame turned stale) reads nothing more, and
    // waiting on it would leave the picture standing for as long as the times asked follow on.
    if (m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID)
        return;
    if (!m_atEnd && seconds - m_nextSeconds <= fastLag())
        return; // reading on, a little behind: the next pictures come soon
    askCatchUp(seconds);
}

void VideoDecodeAhead::askCatchUp(double seconds)
{
    const double lag = fastLag();
    // No further than the last time the frames to come ask: what lies past it is never shown.
    const double target = m_readsUntil ? std::min(seconds + lag, std::max(seconds, *m_readsUntil)) : seconds + lag;
    askWorker(target);
    m_caughtUp = true;
    m_catchUpWithin = m_readsUntil ? std::clamp(*m_readsUntil - target, 0.0, kCatchUpKeyWithinLags * lag) : kCatchUpKeyWithinLags * lag;
}

bool VideoDecodeAhead::askedFor(double seconds) const
{
    return m_replyID < m_requestID && m_requestSeconds == seconds && m_abandonBelow.load() == m_requestID;
}

bool VideoDecodeAhead::takesUpLeftRead(double seconds)
{
    // The latest request, left (its frame turned stale) while the worker still reads towards it.
    const bool left = m_workingOn == m_requestID && m_replyID < m_requestID && m_abandonBelow.load() == m_requestID + 1;
    if (!left || seconds + 1e-6 < m_requestSeconds || seconds >= m_requestSeconds + kReadOnFrames * m_strideFrames * m_frameSeconds)
        return false;
    m_abandonBelow = m_requestID;
    return true;
}

bool VideoDecodeAhead::askedTowards(double seconds) const
{
    return m_replyID < m_requestID && m_abandonBelow.load() == m_requestID && m_requestSeconds <= seconds
           && seconds < m_requestSeconds + kReadOnFrames * m_strideFrames * m_frameSeconds;
}

quint64 VideoDecodeAhead::askWorker(double seconds)
{
    m_queue.clear();
    m_request = seconds;
    m_requestSeconds = seconds;
    m_catchUpWithin = 0; // a request of its own, not a catch-up (see catchUp)
    m_caughtUp = false;
    m_onTheWay.reset();
    m_passedKey.reset();
    const quint64 id = ++m_requestID;
    abandonBelow(id); // a read for an older request is of no use now
    m_changed.notify_all();
    return id;
}

std::optional<QImage> VideoDecodeAhead::frameAt(double seconds, double scale, const std::function<bool()> &stale)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    scale = std::isfinite(scale) && scale > 0 ? std::min(scale, 1.0) : 1.0;
    std::unique_lock lock(m_mutex);
    m_scale = scale;
    noteAsked(seconds);
    if (m_holdPast && *m_holdPast < seconds)
        m_holdPast = seconds; // held, the worker still reads on to the frame asked
    if (m_readsUntil && *m_readsUntil < seconds)
        m_readsUntil = seconds; // asked, so shown after all
    if (auto picture = lookup(seconds)) {
        const Picture shown = notBehindShown(*picture, seconds);
        noteShown(shown);
        m_changed.notify_all(); // room in the queue: the worker reads on
        lock.unlock();
        return atScale(shown, scale);
    }
    // Shown or decoded lately (a scrub back): converted again, nothing decoded. Not while
    // playing: a frame answered so leaves the decoder where it was, and the frames after it, which
    // the cache does not hold, would each wait for it to seek.
    if (m_keeping) {
        lock.unlock();
        if (auto image = kept(seconds, scale))
            return image;
        lock.lock();
    }
    if (caughtUpPast(seconds) && m_shown && m_shown->seconds <= seconds + 1e-6) {
        // The worker's catch-up reads just past this time: the picture shown last (or a newer
        // one the catch-up decoded on its way) stands until the clock reaches what it reads
        // there. Asked of the worker, this time would send it back to its key frame (hundreds of
        // pictures far into a long group) while every layer waits.
        const Picture shown = newerOnTheWay(seconds, *m_shown);
        return showsNow(lock, shown, scale);
    }
    if (catchesUp() || trailsFar(seconds)) {
        if (auto newest = newestBefore(seconds)) {
            // What was read before it is of no use now: the worker has room to read on.
            while (!m_queue.empty() && m_queue.front().seconds < newest->seconds - 1e-6)
                passOver(1);
            m_changed.notify_all();
            catchUp(seconds);
            const Picture shown = newerOnTheWay(seconds, notBehindShown(*newest, seconds));
            return showsNow(lock, shown, scale);
        }
    }
    // Playing, while the times asked follow the clock frame after frame, a request of the worker
    // (a seek far into a long group of pictures, a read left by a frame turned stale) is waited for
    // no longer than a frame shown takes at the rate played: past that, the picture shown last
    // stands for this frame while the worker reads on, and the frame comes back in time. On cores
    // a burst of load takes, a seek of hundreds of pictures held every layer's picture for seconds.
    // However far behind the picture shown lies: a layer that fell more than a second behind under
    // the burst (a 2.7K inset) otherwise held every layer's picture until its worker got there.
    std::optional<std::chrono::steady_clock::time_point> givesUpAt;
    if (!m_keeping && m_frameAfterFrame && m_shown && m_shown->seconds <= seconds + 1e-6)
        givesUpAt = std::chrono::steady_clock::now()
                    + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(m_strideFrames * m_frameSeconds / m_playedRate));
    for (;;) {
        if (auto picture = lookup(seconds)) {
            noteShown(*picture);
            m_changed.notify_all(); // room in the queue: the worker reads on
            lock.unlock();
            return atScale(*picture, scale);
        }
        if (m_stopping)
            return std::nullopt;
        // Held before where it reads next (a stride changed while it read), or past the last
        // time it was to be asked, the worker reads nothing more: the frame is asked of it
        // instead of waited for.
        if (readsTowards(seconds) && !heldBeforeNext() && !endedBeforeNext()) {
            // Everything queued lies before the time: keep only the frame on screen, so the worker
            // has room to read on.
            if (m_queue.size() > 1)
                passOver(m_queue.size() - 1);
            m_changed.notify_all();
            m_changed.wait(lock);
            continue;
        }
        // Asked already, for this time or a frame or two before it (read ahead of this wait, as a
        // frame of several sources is; readied for an edit that starts a little earlier) and not
        // answered yet, or left on the way and still read: that read goes on, and this one reads
        // on from it.
        const bool asked = takesUpLeftRead(seconds) || askedTowards(seconds);
        const bool exactly = asked && m_requestSeconds == seconds;
        const quint64 id = asked ? m_requestID : askWorker(seconds);
        const auto answered = [&] { return m_stopping || m_replyID >= id; };
        if (!stale && !givesUpAt) {
            m_changed.wait(lock, answered);
        } else {
            // The caller's staleness has no signal of its own: looked at every few milliseconds.
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(4), answered)) {
                if (stale && stale()) {
                    abandonBelow(id + 1);
                    return std::nullopt;
                }
                if (givesUpAt && std::chrono::steady_clock::now() >= *givesUpAt && m_shown) {
                    // Not back within a frame: the read goes on, and the picture shown last
                    // stands for this frame (see above).
                    const Picture shown = *m_shown;
                    lock.unlock();
                    return atScale(shown, scale);
                }
            }
        }
        if (m_stopping || m_replyID != id || !m_reply)
            return std::nullopt;
        if (asked && !exactly)
            continue; // the reply and what the worker reads on from it are queued
        const Picture reply = notBehindShown(*m_reply, seconds);
        noteShown(reply);
        lock.unlock();
        return atScale(reply, scale);
    }
}

void VideoDecodeAhead::prefetch(double seconds, std::optional<double> scale)
{
    if (!std::isfinite(seconds))
        return;
    const std::lock_guard lock(m_mutex);
    if (scale && std::isfinite(*scale) && *scale > 0)
        m_scale = std::min(*scale, 1.0);
    if (m_stopping || lookup(seconds) || readsTowards(seconds))
        return;
    if (takesUpLeftRead(seconds) || askedTowards(seconds) || caughtUpPast(seconds))
        return; // asked already, or a frame or two before it, or caught up past it (see frameAt)
    if ((catchesUp() || trailsFar(seconds)) && newestBefore(seconds)) {
        catchUp(seconds); // the frame shows what there is (see frameAt)
        return;
    }
    if (m_keeping && m_pictures && m_pictures->find(m_pictureKey, seconds))
        return; // kept: answered without decoding (see frameAt)
    askWorker(seconds);
}

void VideoDecodeAhead::leaveRead(double seconds)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!askedFor(seconds))
            return;
        m_request.reset();
        abandonBelow(m_requestID + 1);
        m_atEnd = true;
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::leaveRequest()
{
    {
        const std::lock_guard lock(m_mutex);
        const bool answering = m_replyID < m_requestID && m_abandonBelow.load() <= m_requestID;
        if (!answering)
            return;
        m_request.reset();
        abandonBelow(m_requestID + 1);
        m_atEnd = true; // nothing queued: the request cleared the queue
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::readUpTo(std::optional<double> seconds)
{
    {
        const std::lock_guard lock(m_mutex);
        m_readsUntil = seconds;
    }
    m_changed.notify_all();
}

void VideoDecodeAhead::holdReadingPast(std::optional<double> seconds)
{
    {
        const std::lock_guard lock(m_mutex);
        m_holdPast = seconds;
    }
    m_changed.notify_all();
}

std::optional<VideoDecodeAhead::Picture> VideoDecodeAhead::decode(double seconds, double scale, quint64 id, bool &cancelled)
{
    // Paused, a jump's frame comes soonest from the decoder a still seeks with; playing, frame
    // threads read on faster.
    m_decoder->setSeeksForStills(m_keeping);
    auto frame = m_decoder->frameAt(seconds, 0.1, [this, id, seconds] {
        yieldOnTheWay(id, seconds);
        return id < m_abandonBelow.load();
    });
    cancelled = !frame && frame.error().kind == MediaReadError::Kind::cancelled;
    if (!frame || !frame.value().frame)
        return std::nullopt;
    const AVFrame &decoded = *frame.value().frame;
    QImage image = drawnPicture(m_decoder->image(frame.value(), scaledBound(decoded, scale), false), decoded);
    if (image.isNull())
        return std::nullopt;
    return Picture{frame.value().seconds, frame.value().duration, frame.value().frame, std::move(image), scale};
}

void VideoDecodeAhead::accept(std::optional<Picture> picture, double target, double step)
{
    if (!picture) {
        m_atEnd = true;
    } else if (!m_queue.empty() && picture->seconds <= m_queue.back().seconds + 1e-9) {
        // The same frame again: it lasts longer than the declared rate, or the source ends. It
        // shows up to where the worker reads next: a frame asked there is answered by it, where
        // a reader held there would otherwise wait for a picture the worker never reads.
        m_nextSeconds = step > 0 ? target + step : m_nextSeconds + m_frameSeconds;
        m_atEnd = m_nextSeconds > m_durationSeconds + m_frameSeconds;
        Picture &last = m_queue.back();
        last.duration = std::max(last.duration, m_nextSeconds - last.seconds);
        last.readsNext = m_nextSeconds;
    } else {
        // Played fast, the times read follow on from the one asked, so the decoder knows which
        // pictures will show long before they are asked (see VideoTrackDecoder::showOnlyEvery).
        m_nextSeconds = step > 0 ? target + step : picture->seconds + m_frameSeconds;
        m_atEnd = false;
        m_pictureBytes = picture->image.sizeInBytes() + (picture->frame ? DecodedPictureCache::bytesOf(*picture->frame) : 0);
        picture->readsNext = m_nextSeconds;
        m_queue.push_back(std::move(*picture));
    }
}

double VideoDecodeAhead::keyOrTime(double seconds, double within) const
{
    const std::optional<double> key = m_decoder->keyFrameAfter(seconds);
    return key && *key - seconds <= within ? *key : seconds;
}

int VideoDecodeAhead::depthNow() const
{
    if (m_pictureBytes <= 0)
        return m_depth;
    return std::min(m_depth, std::max(fewestAhead, int(aheadBytes / m_pictureBytes)));
}

void VideoDecodeAhead::run()
{
    lowerPictureThreadPriority();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_stopping || m_request
                   || (!m_atEnd && !heldBeforeNext() && !endedBeforeNext() && int(m_queue.size()) < depthNow());
        });
        if (m_stopping)
            return;
        if (yieldsNow(lock))
            continue;
        const std::optional<double> request = m_request;
        const quint64 id = m_requestID;
        m_request.reset();
        const double asked = request ? *request : m_nextSeconds;
        const double within = request ? std::exchange(m_catchUpWithin, 0.0) : 0.0;
        const double scale = m_scale;
        const double step = m_strideFrames > 1 && !m_keeping ? m_strideFrames * m_frameSeconds : 0;
        // Behind (a frame asked that the queue did not hold, or the queue not all but full), only
        // the pictures others refer to are decoded: the pictures between them are the first the
        // cores can spare when the sources of a frame take more than they have.
        const bool behind = request || int(m_queue.size()) + 1 < depthNow();
        // Trailing the clock (a frame asked, or less than half the queue read ahead), the ends of
        // the groups of pictures are left too (see VideoTrackDecoder::showOnlyEvery): a source
        // that keeps half its queue ahead decodes every picture others refer to, so its picture
        // moves on every frame shown.
        const bool trails = request || queueShort();
        m_workingOn = request ? id : 0;
        m_collectsOnTheWay = request && m_caughtUp;
        lock.unlock();
        const double target = within > 0 ? keyOrTime(asked, within) : asked;
        m_decoder->showOnlyEvery(step, target, behind, trails);
        bool cancelled = false;
        std::optional<Picture> picture = decode(target, scale, id, cancelled);
        lock.lock();
        m_workingOn = 0;
        m_collectsOnTheWay = false;
        if (cancelled && request && id == m_requestID && id >= m_abandonBelow.load()) {
            // Taken up again (see takesUpLeftRead) just as the worker left it: read afresh.
            m_request = m_requestSeconds;
            continue;
        }
        if (cancelled) {
            // Left on the way: where the decoder stands is unknown, so reading ahead waits for the next request.
            m_atEnd = true;
            m_changed.notify_all();
            continue;
        }
        if (request) {
            if (id != m_requestID)
                continue; // a newer request replaced this one
            // Read on from it at the stride asked now: it may have changed meanwhile (a Pause).
            const double stepNow = m_strideFrames > 1 && !m_keeping ? m_strideFrames * m_frameSeconds : 0;
            m_queue.clear();
            m_reply = picture;
            m_replyID = id;
            accept(std::move(picture), target, stepNow);
            // Left as its frame came (a still turned stale by a Play at its time): the frame stays
            // queued for the next request of it, and nothing is read ahead until that comes.
            if (id < m_abandonBelow.load())
                m_atEnd = true;
        } else if (!m_request) {
            accept(std::move(picture), target, step); // read ahead; dropped when a request came meanwhile
        }
        m_changed.notify_all();
    }
}

} // namespace quorvel
