#pragma once

#include "platform/media/MediaReadError.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AVFrame;

namespace quorvel {

// One decoded picture of a video track, the time it starts, in seconds from the track's start,
// and how long it lasts (its packet's duration, else one frame of the declared rate).
struct DecodedVideoFrame {
    double seconds = 0;
    std::shared_ptr<AVFrame> frame;
    double duration = 0;
};

// The first video track of a file, opened with FFmpeg's libraries, decoded on the calling
// thread. Not thread-safe: one user at a time. The one decoding core under the image generator,
// the asset reader and the video frame sampler.
class VideoTrackDecoder {
public:
    // Played fast, how long in wall time a picture may still show after its time: a tenth of a
    // second, about what the eye takes for a picture in step with its sound.
    static constexpr double fastLagWallSeconds = 0.1;

    // Fails with fileNotFound, unreadable, noVideoTrack (cover art is no video track) or noDecoder.
    static MediaResult<std::shared_ptr<VideoTrackDecoder>> open(const QString &path);
    ~VideoTrackDecoder();
    VideoTrackDecoder(const VideoTrackDecoder &) = delete;
    VideoTrackDecoder &operator=(const VideoTrackDecoder &) = delete;

    double durationSeconds() const;
    // The frame rate the track declares; 0 when it declares none.
    double nominalFrameRate() const;
    // Quarter turns clockwise that make the stored picture upright.
    int quarterTurns() const;
    // The stored picture's size in display proportions (pixel aspect applied), before turning.
    // Opened from an MP4 header alone (see libav::headerDescribesVideoTrack), the aspect is the
    // container's; the images made of its frames take the one their pictures carry.
    QSize displaySize() const;
    bool hasAlpha() const;

    // The frame on screen at `seconds` (the last one starting at or before it), or else the
    // first one starting within `toleranceAfter` after it. A later request ahead of the previous
    // one goes on decoding from there when no key frame lies between (a seek would start at the
    // same key frame or an earlier one), else seeks to the key frame at or before it; where the
    // file gives no key frame index, only a request a little ahead reads on. decoderMalfunction when the
    // decoder rejects the data, decodeFailed when no frame lies there, cancelled when
    // `interrupted` (asked after each picture decoded on the way) answers true.
    MediaResult<DecodedVideoFrame> frameAt(double seconds, double toleranceAfter,
                                           const std::function<bool()> &interrupted = {});

    // Where the file's index puts the key frame showing at or before `seconds` (its decoding time
    // moved by how long key frames show after it); none without an index.
    std::optional<double> keyFrameAtOrBefore(double seconds) const;

    // Where the file's index puts the first key frame showing after `seconds`; none without an index.
    std::optional<double> keyFrameAfter(double seconds) const;

    // What the seeks from now on are for. For stills (paused, scrubbing, a jump), a seek to a
    // frame within a few frames of its key frame decodes with slice threads alone, which hold no
    // picture back, so the frame asked comes after the fewest pictures, and one further from it
    // with frame and slice threads, which decode the pictures on the way on every core; otherwise
    // (the default, as for playing), every seek decodes with frame and slice threads, the most
    // pictures a second. Reading on when not for stills goes over from slice threads to frame
    // threads at the next key frame that no picture refers back past. The pictures are the same.
    void setSeeksForStills(bool stills);
    // Whether `interrupted` (see frameAt) is asked before every packet is read too, not only
    // after each picture decoded on the way: a read left while the first pictures after its seek
    // decode (a key frame, and those a B-picture needs before the key frame shows) then sends the
    // decoder nothing more, where it went on to its frame. Off by default.
    void setLeavesBeforeEveryPacket(bool leaves);
    // Played faster than its rate, the frames shown from now on are those on screen at
    // `fromSeconds` + k × `everySeconds`, or with `referencesOnly` (a player fallen behind) only
    // the pictures others refer to, and with `leavesGroupEnds` as well (a player trailing the
    // clock) at a frame in three or fewer, not those at the end of each group (up to its next key
    // frame, where the file gives a key frame index) that the picture before them can show for
    // less than fastLagWallSeconds late: the rest are passed over as their
    // packets are read, not decoded, and a frame asked is the picture decoded last by its time when
    // that starts at most three frames before it, or a group's end left lies between and it shows
    // less than that late at the rate played (else read again). `everySeconds` of a frame or less
    // shows every frame again (the default), and a frame asked is then the one on screen at its
    // time, read again when it was passed over.
    void showOnlyEvery(double everySeconds, double fromSeconds, bool referencesOnly = false, bool leavesGroupEnds = false);
    // Whether the decoder since the last seek has frame threads; for tests and diagnostics.
    bool decodesWithFrameThreads() const;

    // `observe` sees every picture decoded from now on, on the way to a frame asked for too
    // (for a cache of recent pictures); it runs on the decoding thread.
    void setDecodedFrameObserver(std::function<void(const DecodedVideoFrame &)> observe);

    // Seeks to the key frame at or before `start` and hands every decoded frame to `visit`, in
    // decoding order, until it answers false or the track ends. Packets the decoder rejects are
    // skipped, as a reader that tolerates damage does. Fails only when nothing can be read.
    MediaResult<bool> readSequentially(double start, const std::function<bool(const DecodedVideoFrame &)> &visit);

    // The frame as an image no larger than `maximumSize` (an empty size sets no limit), in
    // display proportions and, when `upright`, turned upright; ARGB32 when the track has alpha.
    QImage image(const DecodedVideoFrame &frame, QSize maximumSize, bool upright = true);

private:
    struct State;
    explicit VideoTrackDecoder(std::unique_ptr<State> state);
    // Whether decoding on from the frame decoded last reaches `seconds` for no more work than a
    // seek there would cost.
    bool readsOnTo(double seconds) const;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel
