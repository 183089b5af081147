#pragma once

#include "platform/media/VideoFrameConverter.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel {

class DecodedPictureCache;
class VideoTrackDecoder;

// One video source decoded ahead of the player on a worker thread of its own: after each frame
// asked for, the worker goes on decoding the frames that follow into a bounded queue (`depth`
// pictures, fewer when they are large, as a player keeps), converted once by swscale to
// premultiplied 32-bit at the scale they were last asked at, so the thread that composes finds
// the next frame ready instead of decoding it. The frames passed over in the last tenth of a
// second or so (two at least) stay at hand for a step back onto them. A request outside these (a seek, a jump back) clears the queue and waits
// for the worker to decode there; a queued frame asked at another scale is converted again from
// its decoded picture, never decoded again. Unless told otherwise (while playing), every picture
// the worker decodes (the one asked for, those on the way to it, those read ahead) goes into the
// reader's cache of decoded pictures when one is given, and a request the cache can answer (a
// scrub back over what was shown, paused) converts the kept picture and decodes nothing.
// Thread-safe.
class VideoDecodeAhead {
public:
    static constexpr int defaultDepth = 4;
    // The bytes the pictures read ahead may hold at most (decoded and converted), whatever the
    // depth asked, though never fewer than `fewestAhead`: a 4K 10-bit source's pictures are
    // 27 MB each.
    static constexpr qint64 aheadBytes = 96LL << 20;
    static constexpr int fewestAhead = 3;

    // None when the file has no readable video track. `pictures`, when given, keeps what the
    // worker decodes under the file's path and version (size and modification time).
    // `tally`, when given, counts every picture decoded, with those of other sources.
    static std::shared_ptr<VideoDecodeAhead> open(const QString &path, int depth = defaultDepth,
                                                  std::shared_ptr<DecodedPictureCache> pictures = nullptr,
                                                  std::shared_ptr<std::atomic<quint64>> tally = nullptr);
    ~VideoDecodeAhead(); // stops the worker (see stop) and waits for it
    VideoDecodeAhead(const VideoDecodeAhead &) = delete;
    VideoDecodeAhead &operator=(const VideoDecodeAhead &) = delete;

    // Tells the worker to stop without waiting for it: the read under way is left after the
    // picture the decoder gives next, and nothing more is decoded. A reader closing several
    // sources stops them all before it waits for the first, so that none reads on while another's
    // decoder winds down.
    void stop();

    // The picture on screen at `seconds` of the source (stored orientation), at `scale` of its
    // size (0 < scale ≤ 1) with that scale as its device pixel ratio, so it still measures the
    // source's size where it is drawn; none when no frame lies there. Waits only when the queue
    // does not hold it yet; a wait ends (with none) once `stale` answers true, and the worker
    // then leaves that read on the next picture. Played fast (a frame in two or more shown, not
    // keeping pictures), the last picture read shows a tenth of a second of wall time past its
    // own, and a source whose worker trails the clock further (at any rate, one trailing by more
    // than the few frames it reads on to soon) is not waited for: its newest
    // picture shows, up to four tenths of a second of wall time late (up to a second while the
    // times asked follow on from each other at the rate played, and however late while they do
    // so frame after frame; a jump, as a seek while playing makes, waits for its own frame),
    // while the worker goes ahead of the clock (to the next key
    // frame when near, which decodes one picture) and reads on from there, going again from a key
    // frame the clock passes before it gets there; a frame asked before
    // where that catch-up reads shows the picture shown last. Waiting for it would
    // hold every source's picture, and each frame asked after the wait would lie as far ahead,
    // each as slow. For the same reason, playing, a request of the worker asked while the times
    // follow the clock frame after frame is waited for a frame shown at most: the picture shown
    // last stands for the frame while the worker reads on.
    std::optional<QImage> frameAt(double seconds, double scale = 1, const std::function<bool()> &stale = {});

    // Starts the worker reading at `seconds` (seeking there unless the queue holds it or the
    // worker reads towards it) and returns at once: a source about to show has its first frames
    // ready when they are asked for. `scale`, when given, is the scale they will be asked at.
    void prefetch(double seconds, std::optional<double> scale = std::nullopt);

    // The source shows nothing more for now (its edit has ended, or its track shows another
    // file): a request it is still answering (a catch-up with the clock) is left after the
    // picture the decoder gives next, and it reads nothing ahead until asked again. Catching up
    // with a clock that has left its edit would take the cores from the sources that show.
    void leaveRequest();

    // The read towards `seconds` that a prefetch started is of no use now (the frame it was for
    // turned stale before this source was waited for): the worker leaves it on the next picture
    // and reads nothing ahead until the next request. A newer request is left alone.
    void leaveRead(double seconds);

    // While held (a time given), the worker reads on only up to that time (a frame asked later
    // moves it on to that frame), nothing past it: the sources of one frame read nothing ahead
    // until every one of them has its frame, so that reading ahead on one never takes the cores
    // from another still decoding towards it. None lets it read ahead again.
    void holdReadingPast(std::optional<double> seconds);

    // The last time of the source the frames to come ask, when known (playing, the end of the edit
    // it reads for): the worker reads nothing ahead past it and a source catching up with the
    // clock goes no further (a frame asked later moves it on to that frame). None: no end.
    void readUpTo(std::optional<double> seconds);

    // Whether the pictures decoded from now on go into the cache. Playing, they do not: the queue
    // holds what is shown next, and keeping every played picture would cost its memory and make
    // the decoder's buffer pool grow by each. Keeping (paused), the decoder seeks for stills (see
    // VideoTrackDecoder::setSeeksForStills).
    void setKeepsPictures(bool keeps) { m_keeping = keeps; }
    // How many pictures the worker keeps decoded ahead from now on (at least one).
    void setDepth(int depth);
    // Frames of the source from one picture read ahead to the next (at least one): played faster
    // than its rate, a source shows one frame in so many, and the decoder passes over the
    // pictures between that nothing refers to instead of decoding every one. `rate`, the speed
    // played (at least one; the stride when not given), is what being played fast goes by: a
    // source of more frames a second than those shown reads at a stride above one at 1x too.
    void setReadStride(double frames, double rate = 0);

    // When a source gives way to others: never, played fast only (as for catching up, see
    // frameAt), or whenever it plays.
    enum class Yielding { never, playedFast, playing };
    // Played fast, a source drawn much smaller than another of the same frame (a picture in
    // picture over a full-frame clip) decodes only while `larger` is not short of pictures, or
    // once the picture it shows has stood a tenth of a second with no newer one: when the cores
    // are short, the layer that fills the frame moves on at every frame shown, and the small one
    // trails it, a picture at a time while the larger one stays short (a 4K clip that no two
    // cores decode at 4x), rather than standing still. None (the default) decodes whenever there
    // is room in the queue.
    void yieldTo(std::weak_ptr<VideoDecodeAhead> larger);
    // The same for any of `others`, `when` given; with `until`, only up to that moment (a source
    // readied for an edit to come gives way to those on screen until shortly before its edit
    // shows). Asked between pictures, also on the way to a frame far from its key frame.
    void yieldTo(std::vector<std::weak_ptr<VideoDecodeAhead>> others, Yielding when,
                 std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
    // Whether the worker is short of the pictures the frames to come will ask: a request it is
    // still answering, or reading on with less than half its queue read ahead (not once it has
    // read up to the last time asked of it, see readUpTo).
    bool shortOfPictures() const;
    // Whether the picture on screen at `seconds` is queued (or was passed over just now).
    bool holds(double seconds) const;
    // Whether the picture on screen at `seconds` is queued, or the worker reaches it reading on
    // (towards a frame asked or read ahead) without a seek.
    bool readsOnTo(double seconds) const;
    // The source's size in display proportions.
    QSize displaySize() const { return m_displaySize; }
    // The source's frame duration at its nominal rate.
    double frameSeconds() const { return m_frameSeconds; }

    // Pictures decoded ahead and waiting; for tests and diagnostics.
    int queuedCount() const;
    // Pictures decoded so far, on the way to the ones asked for too; for tests and diagnostics.
    int decodedCount() const { return m_decoded.load(); }

private:
    struct Picture {
        double seconds = 0;
        double duration = 0; // how long it shows, from its packet
        std::shared_ptr<AVFrame> frame; // as decoded, for another scale
        QImage image;
        double scale = 1;
        double readsNext = 0; // where the worker read next after it: played fast, it shows up to there
    };

    VideoDecodeAhead(std::shared_ptr<VideoTrackDecoder> decoder, int depth, QString pictureKey,
                     std::shared_ptr<DecodedPictureCache> pictures);
    void run();
    // The queued picture on screen at `seconds`, passing over the ones before it (or one of the
    // few passed lately, for a time just before the queue); under m_mutex.
    std::optional<Picture> lookup(double seconds);
    // Moves the first `count` queued pictures to the few kept once passed; under m_mutex.
    void passOver(size_t count);
    // The pictures the worker reads ahead now: the depth, fewer for large pictures; under m_mutex.
    int depthNow() const;
    // Whether the worker, reading on, reaches `seconds` soon: then a request waits for it
    // instead of seeking. Under m_mutex.
    bool readsTowards(double seconds) const;
    // The picture at `seconds`; none with `cancelled` set when a newer request or a stale caller
    // left the read on the way.
    std::optional<Picture> decode(double seconds, double scale, quint64 id, bool &cancelled);
    // The picture at `scale`, converted again on the caller's thread when it was made at another.
    QImage atScale(const Picture &picture, double scale);
    // The cache's picture on screen at `seconds`, converted at `scale`; none when it keeps none.
    std::optional<QImage> kept(double seconds, double scale);
    // Played fast and playing: a source trailing the clock shows its newest picture before the
    // time asked while its decoder catches up, instead of being waited for; under m_mutex.
    bool catchesUp() const;
    // Playing at any rate, the worker reads (or heads) further behind `seconds` than it reads on
    // to soon: the cores are short (a burst of load, more sources than they decode in real time),
    // and waiting for it would hold every source's picture, each frame asked after the wait lying
    // further ahead, each as slow, until no frame came back in time again. Its newest picture
    // shows instead, as played fast, while it catches up (see frameAt); under m_mutex.
    bool trailsFar(double seconds) const;
    // Playing, the latest request was a catch-up (see catchUp) that reads, or has read, a little
    // past `seconds`: the frame there is the picture shown last, not a request of its own; under
    // m_mutex.
    bool caughtUpPast(double seconds) const;
    // How far in item time a picture may show after its time played fast (a tenth of a second of
    // wall time at the rate played); under m_mutex.
    double fastLag() const;
    // The newest picture queued or shown last that starts by `seconds`, unless it starts further
    // before it than a picture may show while its decoder catches up, or the one shown last while
    // the worker reads far ahead of `seconds`; under m_mutex.
    std::optional<Picture> newestBefore(double seconds) const;
    // The picture a catch-up under way decoded last on its way, when it starts by `seconds` and
    // after `shown`: through a long run of pictures each referring to the one before (no key
    // frame near, nothing to pass over), a catch-up decodes every one of them, and the layer
    // moves on through those rather than standing at `shown` until it is back. Else `shown`.
    // Under m_mutex.
    Picture newerOnTheWay(double seconds, const Picture &shown) const;
    // `picture`, or the one shown where `picture` lies before it and `seconds` does not. Under
    // m_mutex.
    Picture notBehindShown(const Picture &picture, double seconds) const;
    // `picture` at `scale`, shown now: converted on the caller's thread with `lock` (on m_mutex)
    // let go, and kept with the picture shown last when it still is.
    QImage showsNow(std::unique_lock<std::mutex> &lock, const Picture &picture, double scale);
    // Whether the worker reads or heads further past `seconds` than a catch-up sends it (the
    // playhead readied elsewhere since, a jump back): the picture shown last is then no picture
    // of a decoder trailing that time, and the frame is read there; under m_mutex.
    bool readsFarAhead(double seconds) const;
    // Notes a time asked for the frame and whether it follows on from the one asked before at the
    // rate played, not a jump; under m_mutex.
    void noteAsked(double seconds);
    // Sends the worker ahead of `seconds` when it trails it by more than the lag allowed played
    // fast, unless it is on its way there already; under m_mutex.
    void catchUp(double seconds);
    // Sends the worker ahead of `seconds` as a catch-up does (see catchUp); under m_mutex.
    void askCatchUp(double seconds);
    // The worker's, on the way to `target` for the catch-up `id` played fast: where the clock has
    // passed a key frame after the picture decoded last and after `target` (a catch-up far behind
    // the clock through a long run of pictures each referring to the one before, as a starved
    // layer's), the catch-up is left for one from the clock, which starts at that key frame: the
    // pictures from there to the clock are fewer than those on the way to it, and it yields to
    // no other source until it has that key frame. Whether it was left; under m_mutex.
    bool leavesForPassedKeyFrame(quint64 id, double target);
    // The worker's: the key frame showing next after `seconds` when within `within` of it, else
    // `seconds` itself.
    double keyOrTime(double seconds, double within) const;
    // Whether the latest request is for `seconds`, not answered and not left yet; under m_mutex.
    bool askedFor(double seconds) const;
    // The same for a request at `seconds` or a few frames before it, from which the worker reads
    // on to it; under m_mutex.
    bool askedTowards(double seconds) const;
    // Whether the latest request, left on the way while the worker still reads towards it (a
    // still turned stale by a Play at its time), is for `seconds` or a few frames before it: it is
    // taken up again rather than asked afresh, which would decode its frame a second time. Under
    // m_mutex.
    bool takesUpLeftRead(double seconds);
    // A new request for the worker to seek to `seconds`; under m_mutex. Its id.
    quint64 askWorker(double seconds);
    // Whether the queue holds the picture on screen at `seconds`, or one of the few passed over
    // lately does; under m_mutex.
    bool queueHolds(double seconds) const;
    // Whether a picture passed over is on screen at `seconds`: for as long as it lasts, and up to
    // where the worker read next after it (played fast, the pictures between are not read); under
    // m_mutex.
    bool passedShows(const Picture &passed, double seconds) const;
    // Held at a time before where the worker reads next: it reads nothing more; under m_mutex.
    bool heldBeforeNext() const;
    // Past the last time the frames to come ask where the worker reads next (see readUpTo); under
    // m_mutex.
    bool endedBeforeNext() const;
    // Less than half the pictures the worker reads ahead are queued; under m_mutex.
    bool queueShort() const;
    // Keeps `picture` as the one shown last, and when a picture of another time came on screen;
    // under m_mutex.
    void noteShown(const Picture &picture);
    // The picture shown last has stood longer than a source yielding played fast waits, and the
    // worker has no newer one to show yet (see yieldTo); under m_mutex.
    bool standsTooLong() const;
    // The worker's: waits a little while a source it yields to is short of pictures; whether it
    // waited. Lets go of `lock` (on m_mutex) while it asks those sources.
    bool yieldsNow(std::unique_lock<std::mutex> &lock);
    // Leaves the reads for requests before `id`; under m_mutex.
    void abandonBelow(quint64 id);
    // The worker's, on the way to `target` for request `id`: waits while it yields (see yieldTo),
    // unless the read is left meanwhile (see leavesForPassedKeyFrame too).
    void yieldOnTheWay(quint64 id, double target);
    // Queues what the worker read at `target`, `step` before the next time it reads (0: the next
    // frame); under m_mutex.
    void accept(std::optional<Picture> picture, double target, double step);

    std::shared_ptr<VideoTrackDecoder> m_decoder; // the worker's alone
    const QString m_pictureKey; // the file's path and version, in the cache
    const std::shared_ptr<DecodedPictureCache> m_pictures;
    std::mutex m_convertMutex;
    VideoFrameConverter m_converter; // the callers', under m_convertMutex
    const double m_frameSeconds;
    const double m_durationSeconds;
    const QSize m_displaySize;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Picture> m_queue;
    std::deque<Picture> m_passed; // the last few pictures passed over, oldest first
    std::optional<double> m_request; // a time the queue could not answer, for the worker to seek to
    quint64 m_requestID = 0;
    double m_requestSeconds = 0; // the time of the latest request, taken up by the worker or not
    quint64 m_replyID = 0;
    quint64 m_workingOn = 0; // the request the worker reads for now; 0 reading ahead or idle
    std::atomic<quint64> m_abandonBelow{0}; // reads for requests before this one are left
    std::atomic<int> m_decoded{0};
    std::atomic<bool> m_keeping{true};
    std::optional<Picture> m_reply;
    std::optional<Picture> m_shown; // the one answered last, shown while a decoder catches up
    std::chrono::steady_clock::time_point m_shownSince; // when a picture of another time came on screen
    double m_asked = std::numeric_limits<double>::quiet_NaN(); // the time asked for a frame last
    std::chrono::steady_clock::time_point m_askedAt;             // and when
    bool m_followsClock = false; // the time asked last follows on from the one before (see noteAsked)
    bool m_frameAfterFrame = false; // and was asked shortly after it
    double m_catchUpWithin = 0; // the latest request catches up: to a key frame this near
    bool m_caughtUp = false;    // the latest request was a catch-up, taken up by the worker or not
    // While the worker reads for a catch-up, the newest picture it decoded on the way (see
    // newerOnTheWay); its image made once it is shown.
    std::atomic<bool> m_collectsOnTheWay{false};
    std::optional<Picture> m_onTheWay;
    std::optional<double> m_passedKey; // the key frame the latest catch-up went to, the clock past it
    double m_nextSeconds = 0; // where the worker reads next, when not seeking
    std::optional<double> m_holdPast; // the worker reads on no further than this, when held
    std::optional<double> m_readsUntil; // the last time the frames to come ask (see readUpTo)
    std::vector<std::weak_ptr<VideoDecodeAhead>> m_yieldsTo; // see yieldTo
    Yielding m_yielding = Yielding::never;
    std::optional<std::chrono::steady_clock::time_point> m_yieldsUntil;
    int m_depth;              // pictures kept decoded ahead
    double m_strideFrames = 1; // frames from one picture read ahead to the next
    double m_playedRate = 1;   // the speed played, at least one (see setReadStride)
    qint64 m_pictureBytes = 0; // of the last picture queued, decoded and converted
    double m_scale = 1;       // the scale the worker converts at: the last one asked
    bool m_atEnd = true;      // nothing to read ahead (before the first request, or past the end)
    bool m_stopping = false;
    std::thread m_worker; // last: started once everything above is set
};

} // namespace quorvel
