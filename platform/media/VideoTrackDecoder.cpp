#include "platform/media/VideoTrackDecoder.h"

#include "platform/foundation/ThreadPriority.h"
#include "platform/media/ClosedKeyFrame.h"
#include "platform/media/FramesUnderWay.h"
#include "platform/media/LibavHandles.h"
#include "platform/media/StreamDisplayMatrix.h"
#include "platform/media/VideoColour.h"
#include "platform/media/VideoFrameConverter.h"


extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

// Without a key frame index: how far ahead of the frame last decoded a request may lie and still
// be reached by decoding on instead of seeking, so that sequential requests (proxies every 0.1 s,
// filmstrip tiles) decode each frame once.
constexpr double kDecodeOnWindowSeconds = 2.0;
// A damaged track gives up after this many rejected packets in a row when read tolerantly.
constexpr int kMaxRejectedPacketsInARow = 256;
// On the way to a frame, pictures that no other picture refers to and that start a whole frame (of
// the declared rate) or more before it are not decoded: at a steady rate another picture follows
// each of them before the time asked, and no later picture needs them. Where the track leaves a
// gap (a variable rate), the frame on screen may be one of them: that read is made again with
// every picture decoded. Without a declared rate, the margin is this long.
constexpr double kSkipMarginSeconds = 0.1;
// Of a frame: a time within this of a frame's end counts as past it (rounding).
constexpr double kSkipMarginFraction = 0.999;
// Times closer than this are the same time, where the track's clock ticks whole frames.
constexpr double kSameTimeSeconds = 1e-6;

// Packets passed over unless referred to, remembered for the frames asked next.
constexpr size_t kSkippableKept = 128;

// Pictures others refer to, remembered to stand in for the B-pictures shown a frame after them.
constexpr size_t kForwardKept = 8;

// Played fast, how many frames before the time asked the picture shown may start (three
// B-pictures in a row, as encoders write them by default); one further is read again in full.
constexpr double kNearEnoughFastFrames = 3;
// Played fast and behind, one frame shown in this many or fewer: the last pictures of each group
// are left undecoded (see leavesGroupEnd).
constexpr double kGroupEndsFromFrames = 3;

// A seek that lands past the time asked goes back this far before it, then twice as far, and so on.
constexpr double kSeekBackSeconds = 0.5;
// A seek to the track's start asks for a time this long before it: containers that seek by
// decoding time (MPEG-TS) file the first picture earlier than the time it shows, by as many
// frames as the encoder holds pictures back, and a seek to its showing time lands after it.
constexpr double kBeforeStartSeconds = 60;
// A still this many frames or more past its key frame is decoded with frame threads: the pictures
// they hold back cost less than decoding every picture on the way on one core (a 1080p still half
// a second into a group of pictures comes in two thirds of the time on two cores).
constexpr double kFrameThreadsPastFrames = 4;

// Reading on to play from a still, a key frame this near is where slice threads hand over to
// frame threads (for pictures up to 1080p), rather than decoding again from the one before.
constexpr double kHandOverWithinSeconds = 1.05;

int quarterTurnsOf(const AVStream *stream)
{
    const double counterClockwise = displayRotation(stream).degrees;
    const long turns = std::lround(-counterClockwise / 90.0);
    return int(((turns % 4) + 4) % 4);
}

std::shared_ptr<AVFrame> shareFrame(const AVFrame *frame)
{
    return std::shared_ptr<AVFrame>(av_frame_clone(frame), [](AVFrame *owned) { av_frame_free(&owned); });
}

// How close two times are the same time on the track's clock. Where a frame is no whole number of
// its ticks (Matroska's milliseconds at 30 frames a second), the container rounded every picture's
// start to the nearest tick, up to half a tick from its time: a time that close before a picture's
// start shows it, or the last frame of a 4 s clip, asked at its time (3.96667 s, filed at 3.967 s),
// gives the one before it.
double sameTimeOf(const AVStream *stream, double frameSeconds)
{
    const double tick = av_q2d(stream->time_base);
    if (tick <= 0 || tick >= frameSeconds)
        return kSameTimeSeconds;
    const double ticksPerFrame = frameSeconds / tick;
    if (std::abs(ticksPerFrame - std::round(ticksPerFrame)) < 1e-3)
        return kSameTimeSeconds;
    return std::max(kSameTimeSeconds, tick / 2);
}

enum class Step { frame, end, rejected, left };

// How long after the time the index files the first key frame at it shows.
int64_t keyShowsAfterIndexOf(AVStream *stream)
{
    if (stream->start_time == AV_NOPTS_VALUE)
        return 0;
    const int count = avformat_index_get_entries_count(stream);
    for (int k = 0; k < count; ++k) {
        const AVIndexEntry *entry = avformat_index_get_entry(stream, k);
        if (entry && (entry->flags & AVINDEX_KEYFRAME))
            return std::max<int64_t>(0, stream->start_time - entry->timestamp);
    }
    return 0;
}

} // namespace

struct VideoTrackDecoder::State {
    QString file; // the file's absolute path, as the frames under way name it
    std::shared_ptr<AVFormatContext> format;
    libav::CodecPtr codec; // frame and slice threads: reading on, playing
    libav::CodecPtr stillCodec; // slice threads alone, opened at the first seek for a still
    bool seeksForStills = false;
    bool leavesBeforePackets = false; // see setLeavesBeforeEveryPacket
    // While a read asked with leavesBeforePackets goes on, what it is asked whether it is left.
    const std::function<bool()> *leaving = nullptr;
    // Whether reading on to play from a still has weighed seeking again with frame threads.
    bool restartWeighed = false;
    AVCodecContext *active = nullptr; // the one that decodes since the last seek
    // Pictures the still decoder held when reading went over to the other one, shown first.
    std::deque<libav::FramePtr> handedOver;
    bool peeked = false; // `packet` holds the packet a seek landed on, not sent yet
    // Whether decoding must start at a key frame: the codec predicts pictures from others.
    bool startsAtKeyFrame = false;
    // How long after the time the index files a key frame at it shows (decoding times in an MP4
    // index run ahead of showing times by the pictures held back for B-pictures).
    int64_t keyShowsAfterIndex = 0;
    int64_t readTo = AV_NOPTS_VALUE; // the decoding time of the last packet read since the seek
    VideoFrameConverter converter;
    libav::FramePtr frame{av_frame_alloc()};
    libav::PacketPtr packet{av_packet_alloc()};
    AVStream *stream = nullptr;
    VideoColour colour; // what the stream says of every picture's colour and aspect
    int turns = 0;
    bool draining = false;
    int lastStatus = 0;
    // The read position of the seek-and-decode path: the frame decoded last, the frame answered
    // last and whether the track has ended since the last seek.
    std::optional<DecodedVideoFrame> last;
    std::optional<DecodedVideoFrame> answered;
    bool atEnd = false;
    // Packets of pictures starting before this are decoded only when other pictures refer to them.
    double skipBefore = -std::numeric_limits<double>::infinity();
    // Played fast, the frames shown: those on screen at `shownFrom` + k × `shownEvery` (none set
    // when 0). Packets of other pictures are decoded only when other pictures refer to them.
    double shownFrom = 0;
    double shownEvery = 0;
    bool referencesOnly = false; // played fast and behind: no picture nothing refers to is decoded
    bool leavesGroupEnds = false; // played fast and trailing the clock: see leavesGroupEnd
    // The starts of the packets lately sent under those rules, since the last seek (the newest last).
    std::deque<double> skippable;
    // The starts of the packets lately sent that show after every one sent before them since the
    // last seek (the newest last): in decoding order those are the pictures others refer to (a
    // B-picture comes after the later picture it refers to, and shows before it).
    std::deque<double> forward;
    // Of those, the ones sent to be passed over unless referred to and not decoded yet; and
    // whether one was passed over after all (a picture nothing refers to showing after all before
    // it, as some encoders write): such a track's pictures stand in for none.
    std::deque<double> forwardPending;
    bool forwardPassedOver = false;
    // Played fast and behind, the starts of the pictures of a group's end left unread, and whether
    // reading leaves the rest of a group up to its next key frame, where decoding starts afresh.
    std::deque<double> groupEndsLeft;
    std::deque<double> referenceGaps; // from each picture others refer to to the next, lately
    bool leavingGroup = false;
    double lastKeyStart = -std::numeric_limits<double>::infinity();
    double frameSeconds = 1.0 / 30; // one frame of the declared rate
    double sameTime = kSameTimeSeconds; // see sameTimeOf
    std::function<void(const DecodedVideoFrame &)> observe;

    // The picture just decoded, taken out of `frame` and shown to the observer.
    DecodedVideoFrame take()
    {
        const int64_t duration = frame->pkt_duration;
        const double seconds = duration > 0 ? double(duration) * av_q2d(stream->time_base) : frameSeconds;
        colour.fillUnspecified(*frame);
        DecodedVideoFrame decoded{secondsOf(frame.get()), shareFrame(frame.get()), seconds};
        av_frame_unref(frame.get());
        noteDecodedStart(decoded.seconds);
        if (observe && decoded.frame)
            observe(decoded);
        return decoded;
    }

    double secondsOf(const AVFrame *decoded) const
    {
        const int64_t start = decoded->best_effort_timestamp;
        return start == AV_NOPTS_VALUE ? 0.0 : libav::toSeconds(stream, start);
    }

    // The next decoded frame in `frame`; rejected when the decoder refuses a packet or a frame.
    Step next()
    {
        for (;;) {
            if (!handedOver.empty()) {
                av_frame_move_ref(frame.get(), handedOver.front().get());
                handedOver.pop_front();
                return Step::frame;
            }
            const int received = avcodec_receive_frame(active, frame.get());
            if (received == 0)
                return Step::frame;
            if (received == AVERROR_EOF)
                return Step::end;
            if (received != AVERROR(EAGAIN)) {
                lastStatus = received;
                return Step::rejected;
            }
            if (draining)
                return Step::end;
            if (leaving && (*leaving)())
                return Step::left;
            if (!readPacket()) {
                draining = true;
                avcodec_send_packet(active, nullptr);
                continue;
            }
            int sent = 0;
            if (packet->stream_index == stream->index) {
                notePacket();
                const double start = packet->pts != AV_NOPTS_VALUE ? libav::toSeconds(stream, packet->pts) : skipBefore;
                if (leavesGroupEnd(start)) {
                    noteSkippable(start);
                    av_packet_unref(packet.get());
                    continue;
                }
                const bool early = start < skipBefore || !shown(start);
                if (early)
                    noteSkippable(start);
                noteIfForward(start, early);
                if (active != codec.get() && !seeksForStills && libav::isClosedKeyFrame(*packet, *stream->codecpar))
                    handOver();
                active->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                sent = avcodec_send_packet(active, packet.get());
            }
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                lastStatus = sent;
                return Step::rejected;
            }
        }
    }

    // Whether the picture starting at `start` is on screen at one of the times shown played fast.
    // Decided as its packet is sent, which with frame threads is many pictures before it is asked.
    // Shown two frames apart or more, a B-picture just after one that others refer to is left
    // undecoded and that one shows for it, two frames old at most (a frame is half a tick of the
    // screen or less then): the times shown two frames apart or more never show it twice, and with
    // two B-pictures between every two others, a third of those shown at 2x are decoded no more.
    bool shown(double start) const
    {
        if (referencesOnly)
            return false;
        if (!(shownEvery > 0) || !std::isfinite(start))
            return true;
        const double k = std::ceil((start - sameTime - shownFrom) / shownEvery);
        if (!(shownFrom + k * shownEvery < start + frameSeconds - sameTime))
            return false;
        if (forwardPassedOver || shownEvery < 2 * frameSeconds - sameTime)
            return true;
        return std::none_of(forward.begin(), forward.end(), [&](double referred) {
            return referred < start - sameTime && start - referred <= frameSeconds + sameTime;
        });
    }

    void noteIfForward(double start, bool early)
    {
        if (!std::isfinite(start) || (!forward.empty() && start <= forward.back() + sameTime))
            return;
        if (!forward.empty() && !(packet->flags & AV_PKT_FLAG_KEY)) {
            referenceGaps.push_back(start - forward.back());
            while (referenceGaps.size() > kForwardKept)
                referenceGaps.pop_front();
        }
        forward.push_back(start);
        while (forward.size() > kForwardKept)
            forward.pop_front();
        if (early && !forwardPassedOver)
            forwardPending.push_back(start);
        while (forwardPending.size() > kSkippableKept) // a stream that stops giving pictures
            forwardPending.pop_front();
    }

    // Pictures come out in the order they show: one pending that starts before the picture just
    // decoded was passed over.
    void noteDecodedStart(double start)
    {
        while (!forwardPending.empty() && forwardPending.front() <= start + sameTime) {
            forwardPassedOver = forwardPassedOver || forwardPending.front() < start - sameTime;
            forwardPending.pop_front();
        }
    }

    // Played fast and behind, the decoders cannot follow every picture others refer to (two
    // camera tracks at 4x on two cores take more than all the cores have): the pictures of each
    // group that start within the last steps before its next key frame are not read, nor any after
    // them in decoding order up to that key frame, so every picture decoded is shown. The picture
    // decoded last shows for the frames asked there, fastLagWallSeconds of wall time after
    // its own at most (see groupEndLag). Left as a whole, a group's end leaves no picture decoded
    // from a missing one. Needs the key frame index.
    bool leavesGroupEnd(double start)
    {
        if (packet->flags & AV_PKT_FLAG_KEY) {
            leavingGroup = false;
            lastKeyStart = start;
            return false;
        }
        if (leavingGroup)
            return notedGroupEnd(start);
        if (!leavesGroupEnds || shownEvery < kGroupEndsFromFrames * frameSeconds - sameTime || !std::isfinite(start))
            return false;
        const std::optional<double> key = keyShowingAfter(start);
        const double left = groupEndLag() - largestReferenceGap();
        if (!key || !(left > 0) || start < *key - left - sameTime)
            return false;
        // A picture shown before the key frame it follows in decoding order (an open group's
        // leading pictures) leaves nothing after it.
        leavingGroup = start > lastKeyStart;
        return notedGroupEnd(start);
    }

    bool notedGroupEnd(double start)
    {
        groupEndsLeft.push_back(start);
        while (groupEndsLeft.size() > kSkippableKept)
            groupEndsLeft.pop_front();
        return true;
    }

    // How far in item time a picture may show after its time while a group's end is left: the wall
    // time allowed at the rate played (a frame of the track's rate per step shown).
    double groupEndLag() const
    {
        return shownEvery > 0 ? fastLagWallSeconds * shownEvery / frameSeconds : 0.0;
    }

    // The longest run from one picture others refer to to the next within a group, among those
    // sent lately (a group's end left is no such run); three frames (two B-pictures between)
    // before one is known.
    double largestReferenceGap() const
    {
        double gap = referenceGaps.empty() ? kNearEnoughFastFrames * frameSeconds : 0.0;
        for (const double run : referenceGaps)
            gap = std::max(gap, run);
        return gap;
    }

    // Where the index puts the first key frame showing after `start`; none without an index.
    std::optional<double> keyShowingAfter(double start) const
    {
        if (avformat_index_get_entries_count(stream) <= 0)
            return std::nullopt;
        const int64_t at = libav::toStreamTime(stream, start) - keyShowsAfterIndex;
        const int next = av_index_search_timestamp(stream, at + 1, 0);
        const AVIndexEntry *entry = next >= 0 ? avformat_index_get_entry(stream, next) : nullptr;
        if (!entry)
            return std::nullopt;
        return libav::toSeconds(stream, entry->timestamp + keyShowsAfterIndex);
    }

    void noteSkippable(double start)
    {
        skippable.push_back(start);
        while (skippable.size() > kSkippableKept)
            skippable.pop_front();
    }

    // Whether a picture sent to be passed over unless referred to starts after `found` and by
    // `seconds`: the one on screen then may be left undecoded.
    bool skippedBetween(double found, double seconds) const
    {
        return std::any_of(skippable.begin(), skippable.end(),
                           [&](double start) { return found + sameTime < start && start <= seconds + sameTime; });
    }

    // Whether the picture starting at `found`, decoded last by `seconds`, answers for that time:
    // nothing between was passed over, or played fast, it starts a few frames before at most.
    bool answersFor(double found, double seconds) const
    {
        if (!skippedBetween(found, seconds))
            return true; // the frame on screen at `seconds` starts less than a frame before it
        if (!(shownEvery > 0 || referencesOnly))
            return false;
        if (seconds - found < (kNearEnoughFastFrames + 1) * frameSeconds - sameTime)
            return true;
        const bool groupEndBetween = std::any_of(groupEndsLeft.begin(), groupEndsLeft.end(), [&](double start) {
            return found + sameTime < start && start <= seconds + sameTime;
        });
        return groupEndBetween && seconds - found < groupEndLag() - sameTime;
    }

    // Reading on to play from a still: the still decoder gives what it holds, and the one with
    // frame threads starts afresh at this key frame.
    void handOver()
    {
        if (avcodec_send_packet(active, nullptr) >= 0) {
            for (;;) {
                libav::FramePtr held(av_frame_alloc());
                if (!held || avcodec_receive_frame(active, held.get()) != 0)
                    break;
                handedOver.push_back(std::move(held));
            }
        }
        avcodec_flush_buffers(active);
        active = codec.get();
        avcodec_flush_buffers(active);
    }

    // The decoder a seek starts: for a still a few pictures past its key frame, slice threads
    // alone, which hold no picture back; for one further on, frame threads, which decode the
    // pictures on the way on every core.
    AVCodecContext *decoderForSeek(double seconds, bool forStill)
    {
        if (!forStill || framesPastKeyFrame(seconds) >= kFrameThreadsPastFrames)
            return codec.get();
        if (!stillCodec)
            stillCodec = libav::openDecoder(stream, libav::DecoderThreads::slices);
        return stillCodec ? stillCodec.get() : codec.get();
    }

    // The next packet: the one a seek looked at first, else the next one read.
    bool readPacket()
    {
        if (peeked) {
            peeked = false;
            return true;
        }
        return av_read_frame(format.get(), packet.get()) >= 0;
    }

    // The index entry of the key frame showing at or before `seconds`; null without an index.
    const AVIndexEntry *keyEntryShowingBy(double seconds) const
    {
        if (!std::isfinite(seconds) || avformat_index_get_entries_count(stream) <= 0)
            return nullptr;
        const int64_t at = libav::toStreamTime(stream, std::max(0.0, seconds)) - keyShowsAfterIndex;
        const int index = av_index_search_timestamp(stream, at, AVSEEK_FLAG_BACKWARD);
        return index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
    }

    // Frames of the declared rate from the key frame a seek to `seconds` starts at; 0 without an index.
    double framesPastKeyFrame(double seconds) const
    {
        const AVIndexEntry *key = keyEntryShowingBy(seconds);
        return key ? (seconds - libav::toSeconds(stream, key->timestamp + keyShowsAfterIndex)) / frameSeconds : 0.0;
    }

    // Notes the packet in hand as read: where reading stands, and when it is a key frame, how long
    // after its index time it shows, at the most seen so far.
    void notePacket()
    {
        if (packet->dts != AV_NOPTS_VALUE)
            readTo = packet->dts;
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE)
            keyShowsAfterIndex = std::max(keyShowsAfterIndex, packet->pts - packet->dts);
    }

    // Seeks to the key frame a decoder starts at for the frame on screen at `seconds`. A seek
    // lands on a key frame by the container's reckoning; where the key frame's group of pictures
    // opens with pictures shown before it (an open group), the time asked may be one of those,
    // which only the group before decodes: the seek then goes further back, and further.
    bool seek(double seconds, bool forStill)
    {
        last.reset();
        answered.reset();
        handedOver.clear();
        skippable.clear();
        forward.clear();
        forwardPending.clear();
        groupEndsLeft.clear();
        referenceGaps.clear();
        leavingGroup = false;
        lastKeyStart = -std::numeric_limits<double>::infinity();
        atEnd = false;
        draining = false;
        restartWeighed = false;
        readTo = AV_NOPTS_VALUE;
        active = decoderForSeek(seconds, forStill);
        avcodec_flush_buffers(active);
        double target = std::max(0.0, seconds);
        for (double back = kSeekBackSeconds;; back *= 2) {
            if (!seekToKeyFrame(target))
                return false;
            // No key frame from there on (the last group of an MPEG-TS) goes back too.
            if (target <= 0 || (peeked && (packet->pts == AV_NOPTS_VALUE || libav::toSeconds(stream, packet->pts) <= seconds + sameTime)))
                return true;
            target = std::max(0.0, seconds - back);
        }
    }

    // Seeks to `target` and holds in `packet` the track's first key frame from there on. A container
    // without an index of key frames (MPEG-TS) lands on whatever packet lies at the time, and the
    // pictures before the next key frame cannot be decoded from there: they are read past.
    bool seekToKeyFrame(double target)
    {
        if (peeked)
            av_packet_unref(packet.get());
        peeked = false;
        const int64_t at = libav::toStreamTime(stream, target);
        const int64_t beforeStart = libav::toStreamTime(stream, -kBeforeStartSeconds);
        // A container that cannot seek before its first packet is asked for the start itself.
        if (av_seek_frame(format.get(), stream->index, target > 0 ? at : beforeStart, AVSEEK_FLAG_BACKWARD) < 0
            && (target > 0 || av_seek_frame(format.get(), stream->index, at, AVSEEK_FLAG_BACKWARD) < 0))
            return false;
        while ((peeked = av_read_frame(format.get(), packet.get()) >= 0)
               && (packet->stream_index != stream->index || (startsAtKeyFrame && !(packet->flags & AV_PKT_FLAG_KEY))))
            av_packet_unref(packet.get());
        if (peeked)
            notePacket();
        return true;
    }

    // Reading on to play from a still, the first time: slice threads hand over to frame threads
    // only at the next key frame that starts afresh, which in a long group of pictures (an
    // encoder's default: one key frame in eight seconds) leaves playing on one core, a quarter of
    // 4K's rate on two. When the key frame before `seconds` lies nearer than the next one (or no
    // next one is filed), decoding again from it with frame threads costs less.
    bool restartsForPlaying(double seconds)
    {
        if (seeksForStills || active == codec.get() || restartWeighed)
            return false;
        restartWeighed = true;
        const AVIndexEntry *behind = keyEntryShowingBy(seconds);
        if (!behind)
            return false;
        // A few frames past the key frame (a play started at a cut, which starts at a key frame
        // in most camera footage), decoding again from it costs those few pictures, and frame
        // threads work on every core from the first frame on: a picture of one slice, as cameras
        // and encoders write them, decodes on one core alone on slice threads, which then leave
        // the play at half its rate until the next key frame.
        if (framesPastKeyFrame(seconds) < kFrameThreadsPastFrames)
            return true;
        const int64_t at = std::max(behind->timestamp, libav::toStreamTime(stream, std::max(0.0, seconds)) - keyShowsAfterIndex);
        const int next = av_index_search_timestamp(stream, at + 1, 0);
        const AVIndexEntry *ahead = next >= 0 ? avformat_index_get_entry(stream, next) : nullptr;
        // A camera's group of pictures (a key frame within a second) of a picture up to 1080p is
        // played on to that key frame: one core keeps up with it that long, where decoding again
        // would stall the picture while frame threads fill up (a fifth of a second at the start).
        const bool smallPicture = qint64(stream->codecpar->width) * stream->codecpar->height <= qint64(1920) * 1080;
        if (ahead && smallPicture && double(ahead->timestamp - at) * av_q2d(stream->time_base) <= kHandOverWithinSeconds)
            return false;
        return !ahead || ahead->timestamp - at > at - behind->timestamp;
    }

    MediaReadError seekFailure(double seconds) const
    {
        return MediaReadError{MediaReadError::Kind::decodeFailed, QStringLiteral("Cannot seek to ") + QString::number(seconds) + QStringLiteral("s.")};
    }

    // Decodes on to the frame on screen at `seconds` (see frameAt), from `candidate` when reading on.
    // Pictures come out in the order they show: a picture starting at the time is the one on
    // screen, and otherwise the first one past the time shows that the one before it is.
    MediaResult<DecodedVideoFrame> decodeTo(double seconds, double toleranceAfter, const std::function<bool()> &interrupted,
                                            std::optional<DecodedVideoFrame> candidate)
    {
        leaving = leavesBeforePackets && interrupted ? &interrupted : nullptr;
        const auto leaves = qScopeGuard([this] { leaving = nullptr; });
        for (;;) {
            const Step step = next();
            if (step == Step::left) {
                answered.reset();
                return MediaReadError{MediaReadError::Kind::cancelled, QStringLiteral("The frame read was cancelled.")};
            }
            if (step == Step::rejected) {
                last.reset();
                answered.reset();
                return rejection(seconds);
            }
            if (step == Step::end) {
                atEnd = true;
                if (candidate) {
                    answered = candidate;
                    return *candidate;
                }
                return noFrameNear(seconds);
            }
            const DecodedVideoFrame decoded = take();
            last = decoded;
            // A time a rounding short of a picture's start (a timeline's sum of seconds) shows it.
            if (decoded.seconds <= seconds + sameTime) {
                candidate = decoded;
                // Asked only on the way: the frame itself, once decoded, is answered, so that a
                // read left as its frame came (a Play pressed on a still) leaves it to the next
                // request of that frame instead of throwing it away.
                if (decoded.seconds < seconds - sameTime) {
                    if (interrupted && interrupted()) {
                        answered.reset();
                        return MediaReadError{MediaReadError::Kind::cancelled, QStringLiteral("The frame read was cancelled.")};
                    }
                    continue;
                }
            }
            if (candidate || decoded.seconds - seconds <= toleranceAfter) {
                answered = candidate ? *candidate : decoded;
                return *answered;
            }
            return noFrameNear(seconds);
        }
    }

    static MediaReadError noFrameNear(double seconds)
    {
        return MediaReadError{MediaReadError::Kind::decodeFailed, QStringLiteral("No video frame near ") + QString::number(seconds) + QStringLiteral("s.")};
    }

    MediaReadError rejection(double seconds) const
    {
        return MediaReadError{MediaReadError::Kind::decoderMalfunction, QStringLiteral("The video decoder rejected the data near ")
                                                                    + QString::number(seconds) + QStringLiteral("s: ")
                                                                    + libavErrorText(lastStatus)};
    }
};

VideoTrackDecoder::VideoTrackDecoder(std::unique_ptr<State> state) : m_state(std::move(state)) {}

VideoTrackDecoder::~VideoTrackDecoder() = default;

MediaResult<std::shared_ptr<VideoTrackDecoder>> VideoTrackDecoder::open(const QString &path)
{
    MediaResult<std::shared_ptr<AVFormatContext>> format = libav::openFormat(path, libav::StreamFacts::videoTrackFromHeader);
    if (!format)
        return format.error();
    auto state = std::make_unique<State>();
    state->format = format.value();
    state->file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const int index = libav::firstVideoStream(state->format.get());
    if (index < 0)
        return MediaReadError{MediaReadError::Kind::noVideoTrack, QStringLiteral("No video track in ") + path + QLatin1Char('.')};
    state->stream = state->format->streams[index];
    state->codec = libav::openDecoder(state->stream);
    state->active = state->codec.get();
    if (!state->codec || !state->frame || !state->packet)
        return MediaReadError{MediaReadError::Kind::noDecoder, QStringLiteral("No decoder for the video of ") + path + QLatin1Char('.')};
    // Only the chosen track is demuxed.
    for (unsigned other = 0; other < state->format->nb_streams; ++other)
        if (int(other) != index)
            state->format->streams[other]->discard = AVDISCARD_ALL;
    state->turns = quarterTurnsOf(state->stream);
    state->colour = VideoColour::ofStream(*state->stream);
    const AVCodecDescriptor *codec = avcodec_descriptor_get(state->stream->codecpar->codec_id);
    state->startsAtKeyFrame = codec && !(codec->props & AV_CODEC_PROP_INTRA_ONLY);
    state->keyShowsAfterIndex = keyShowsAfterIndexOf(state->stream);
    const AVRational rate = state->stream->avg_frame_rate.num > 0 ? state->stream->avg_frame_rate : state->stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        state->frameSeconds = av_q2d(av_inv_q(rate));
    state->sameTime = sameTimeOf(state->stream, state->frameSeconds);
    return std::shared_ptr<VideoTrackDecoder>(new VideoTrackDecoder(std::move(state)));
}

double VideoTrackDecoder::durationSeconds() const
{
    return libav::durationSeconds(m_state->format.get(), m_state->stream);
}

double VideoTrackDecoder::nominalFrameRate() const
{
    const AVRational rate = m_state->stream->avg_frame_rate.num > 0 ? m_state->stream->avg_frame_rate : m_state->stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

int VideoTrackDecoder::quarterTurns() const
{
    return m_state->turns;
}

QSize VideoTrackDecoder::displaySize() const
{
    const AVCodecParameters *parameters = m_state->stream->codecpar;
    QSize size(parameters->width, parameters->height);
    AVRational aspect = av_guess_sample_aspect_ratio(m_state->format.get(), m_state->stream, nullptr);
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        size.setWidth(int(std::lround(parameters->width * av_q2d(aspect))));
    return size;
}

bool VideoTrackDecoder::hasAlpha() const
{
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(AVPixelFormat(m_state->stream->codecpar->format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

std::optional<double> VideoTrackDecoder::keyFrameAtOrBefore(double seconds) const
{
    const AVIndexEntry *entry = m_state->keyEntryShowingBy(seconds);
    if (!entry)
        return std::nullopt;
    return libav::toSeconds(m_state->stream, entry->timestamp + m_state->keyShowsAfterIndex);
}

std::optional<double> VideoTrackDecoder::keyFrameAfter(double seconds) const
{
    return m_state->keyShowingAfter(seconds);
}

void VideoTrackDecoder::setSeeksForStills(bool stills)
{
    m_state->seeksForStills = stills;
}

void VideoTrackDecoder::setLeavesBeforeEveryPacket(bool leaves)
{
    m_state->leavesBeforePackets = leaves;
}

bool VideoTrackDecoder::decodesWithFrameThreads() const
{
    return m_state->active == m_state->codec.get();
}

void VideoTrackDecoder::setDecodedFrameObserver(std::function<void(const DecodedVideoFrame &)> observe)
{
    m_state->observe = std::move(observe);
}

void VideoTrackDecoder::showOnlyEvery(double everySeconds, double fromSeconds, bool referencesOnly, bool leavesGroupEnds)
{
    const bool fast = std::isfinite(everySeconds) && std::isfinite(fromSeconds) && everySeconds > m_state->frameSeconds + m_state->sameTime;
    m_state->shownEvery = fast ? everySeconds : 0;
    m_state->shownFrom = fast ? fromSeconds : 0;
    m_state->referencesOnly = fast && (referencesOnly || leavesGroupEnds);
    m_state->leavesGroupEnds = fast && leavesGroupEnds;
}

bool VideoTrackDecoder::readsOnTo(double seconds) const
{
    // A seek lands on the key frame showing at or before the time: when the decoder has read that
    // one already, reading on decodes no more than the seek would, however far it is.
    if (const AVIndexEntry *key = m_state->keyEntryShowingBy(seconds))
        return m_state->readTo != AV_NOPTS_VALUE && key->timestamp <= m_state->readTo;
    return seconds - m_state->last->seconds < kDecodeOnWindowSeconds;
}

MediaResult<DecodedVideoFrame> VideoTrackDecoder::frameAt(double seconds, double toleranceAfter,
                                                          const std::function<bool()> &interrupted)
{
    State &s = *m_state;
    if (!std::isfinite(seconds))
        return MediaReadError{MediaReadError::Kind::invalidTime, QStringLiteral("The frame time is not a number.")};
    // Still on screen: the frame answered last lasts until the one decoded after it.
    if (s.answered && s.last && s.answered->seconds <= seconds + s.sameTime && seconds + s.sameTime < s.last->seconds
        && s.answersFor(s.answered->seconds, seconds))
        return *s.answered;
    if (s.atEnd && s.last && s.last->seconds <= seconds + s.sameTime)
        return *s.last;

    const double rate = nominalFrameRate();
    s.skipBefore = seconds - (rate > 0 ? kSkipMarginFraction / rate : kSkipMarginSeconds);
    const auto readOn = qScopeGuard([&s] { s.skipBefore = -std::numeric_limits<double>::infinity(); });
    const bool readsOn = s.last && !s.atEnd && s.last->seconds <= seconds + s.sameTime && readsOnTo(seconds)
                         && !s.restartsForPlaying(seconds);
    // A still of a frame a playing decoder of the same file is seeking to right now (the page's
    // still and the player readied at the playhead of a project just opened) takes its picture:
    // decoded twice at once, the two share the cores and each comes later. The pictures are the
    // same; this decoder stays where it was.
    //
    // A decoder on a thread of the scheduler's idle class (a frame loaded ahead, the skim index)
    // keeps off the board: such a thread may wait long for a core, and is preempted by any wake of
    // another with the board's lock held, which the players' decoders take; nor may a still wait
    // for a picture of its decoding.
    const bool onTheBoard = !readsOn && !currentThreadIsInIdleClass();
    if (onTheBoard && s.seeksForStills)
        if (const std::optional<DecodedVideoFrame> shared = FramesUnderWay::shared().await(s.file, seconds, interrupted);
            shared && shared->seconds <= seconds + std::max(s.sameTime, toleranceAfter))
            return *shared;
    std::unique_ptr<FramesUnderWay::Announcement> announced;
    if (onTheBoard && !s.seeksForStills && s.shownEvery == 0 && !s.referencesOnly)
        announced = FramesUnderWay::shared().announce(s.file, seconds, s.sameTime);
    if (!readsOn && !s.seek(seconds, s.seeksForStills))
        return s.seekFailure(seconds);
    MediaResult<DecodedVideoFrame> found = s.decodeTo(seconds, toleranceAfter, interrupted, readsOn ? s.last : std::nullopt);
    const bool skippedTheFrame = found ? !s.answersFor(found.value().seconds, seconds)
                                       : found.error().kind == MediaReadError::Kind::decodeFailed && !s.skippable.empty();
    if (!skippedTheFrame) {
        if (announced && found)
            announced->answer(found.value());
        return found;
    }
    // A gap in the track, or a time off those shown: the frame on screen may be a picture left
    // undecoded. Read again, every picture decoded.
    s.skipBefore = -std::numeric_limits<double>::infinity();
    const double every = std::exchange(s.shownEvery, 0.0);
    const bool references = std::exchange(s.referencesOnly, false);
    const bool groupEnds = std::exchange(s.leavesGroupEnds, false);
    const auto shownAgain = qScopeGuard([&s, every, references, groupEnds] {
        s.shownEvery = every;
        s.referencesOnly = references;
        s.leavesGroupEnds = groupEnds;
    });
    if (!s.seek(seconds, s.seeksForStills))
        return s.seekFailure(seconds);
    return s.decodeTo(seconds, toleranceAfter, interrupted, std::nullopt);
}

MediaResult<bool> VideoTrackDecoder::readSequentially(double start, const std::function<bool(const DecodedVideoFrame &)> &visit)
{
    State &s = *m_state;
    if (!std::isfinite(start))
        return MediaReadError{MediaReadError::Kind::invalidTime, QStringLiteral("The read start is not a number.")};
    if (!s.seek(start, false))
        return s.seekFailure(start);
    int rejectedInARow = 0;
    bool any = false;
    for (;;) {
        const Step step = s.next();
        if (step == Step::end)
            break;
        if (step == Step::rejected) {
            if (++rejectedInARow >= kMaxRejectedPacketsInARow)
                break;
            continue;
        }
        rejectedInARow = 0;
        any = true;
        const DecodedVideoFrame decoded = s.take();
        if (!visit(decoded))
            break;
    }
    // The next seek-and-decode starts afresh.
    s.last.reset();
    s.answered.reset();
    if (!any && rejectedInARow > 0)
        return s.rejection(start);
    return any;
}

QImage VideoTrackDecoder::image(const DecodedVideoFrame &decoded, QSize maximumSize, bool upright)
{
    if (!decoded.frame)
        return {};
    return m_state->converter.image(*decoded.frame, maximumSize, upright ? m_state->turns : 0);
}

} // namespace quorvel
