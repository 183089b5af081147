#pragma once

#include "platform/composition/AudioMix.h"
#include "platform/composition/MutableComposition.h"

#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvel {

class DecodedPictureCache;
class MediaAssetReader;
class TempoFilter;
struct CompositionAudioSource;
class VideoDecodeAhead;

// The sources of a still held from reading ahead until it is composed (see
// CompositionSourceReader::videoFrames): they read ahead again once this goes, at the latest.
class HeldReading {
public:
    explicit HeldReading(std::vector<std::shared_ptr<VideoDecodeAhead>> sources);
    ~HeldReading();
    HeldReading(const HeldReading &) = delete;
    HeldReading &operator=(const HeldReading &) = delete;

private:
    std::vector<std::shared_ptr<VideoDecodeAhead>> m_sources;
};

// Reads what a composition's tracks play at a time: the decoded frame of each video track, and
// the mixed sound of its audio tracks as 48 kHz stereo. Each video track's source is decoded
// ahead on a worker of its own (a track reads one file at a time, so two tracks showing one file
// at different times never make each other seek; a file open for a track that reads nothing of it
// now is taken over by the next track that shows it, not opened again); the tracks of one frame
// are decoded at once. A file readied for a track about to show is opened on a thread of its own,
// so the thread that composes never waits on its stream info or its decoder's start; the files a
// frame needs that are not open yet are opened so too, all at once.
// The pictures decoded lately are kept, up to `pictureCacheBytes` in all, so that a scrub back
// over them decodes nothing. Keeps at most `openFileLimit` files open per kind, the least
// recently used closed first. Used by one thread at a time.
class CompositionSourceReader {
public:
    static const std::int64_t defaultPictureCacheBytes;
    // Frames each video track's worker keeps decoded ahead for stills, and playing (a third of a
    // second at 30 fps: enough to ride out the pictures that decode slowest, and for the sources
    // on screen to bank the spare cores before a transition, where a third source takes more than
    // two cores give for its second; deeper, filling the queues takes the cores from a transition
    // that composes heavily); fewer for large pictures (see VideoDecodeAhead::aheadBytes).
    static constexpr int decodeAheadDepth = 3;
    static constexpr int playingAheadDepth = 10;

    explicit CompositionSourceReader(int openFileLimit = 8, std::int64_t pictureCacheBytes = defaultPictureCacheBytes);
    ~CompositionSourceReader();

    // Every video track whose edit at `time` plays a source, with that source's frame (stored
    // orientation, premultiplied 32-bit); tracks whose file cannot be read are left out.
    // Only the tracks in `drawn` when it is given: the others are not decoded. A track in `scales`
    // is converted straight to that scale of its size; once `stale` answers true, reads still
    // under way are left (see VideoDecodeAhead::frameAt). Reading pictures to keep (a still), the
    // sources read nothing ahead of their frames until every one has its own; and when
    // `heldUntilComposed` is given and a source did not read on to its frame from the last one
    // (a jump, a file opened for it), nothing until the HeldReading put there goes: reading ahead
    // then would take the cores from the composition of the frame waited for. A source reading on
    // frame by frame reads ahead meanwhile, so that the next frame is there when it is asked.
    // Playing, each source reads no further than the end of its edit (or of the edits of its
    // file it runs into), and one the frame no longer reads leaves its catch-up; the sources of a
    // frame the clock waits for read nothing ahead until every one has its own (see
    // setFramesAwaited).
    QHash<std::int32_t, QImage> videoFrames(const MutableComposition &composition, const CompositionTime &time,
                                            const std::optional<QSet<std::int32_t>> &drawn = std::nullopt,
                                            const QHash<std::int32_t, double> &scales = {},
                                            const std::function<bool()> &stale = {},
                                            std::shared_ptr<HeldReading> *heldUntilComposed = nullptr);
    // Starts the decoders of the tracks in `drawn` reading at `time` without waiting, where the
    // last frame read did not read the track from that file (a track about to show, a cut to
    // another file); a decoder already reading a track's source reads on by itself.
    void prepareVideo(const MutableComposition &composition, const CompositionTime &time, const QSet<std::int32_t> &drawn);
    // Readies the decoders of the tracks in `drawn` (none: all) for the frame at `time`, each
    // reading there (a file not open yet opened on a thread of its own), without waiting and
    // without counting it as a frame read: a Play from there starts from decoded frames.
    void readyFrame(const MutableComposition &composition, const CompositionTime &time,
                    const std::optional<QSet<std::int32_t>> &drawn, const QHash<std::int32_t, double> &scales);
    // What the compositor draws of a frame: the tracks (none: every one) and the scale each is
    // drawn at (none: full size).
    struct DrawnTracks {
        std::optional<QSet<std::int32_t>> tracks;
        QHash<std::int32_t, double> scales;
    };
    // Readies the sources of the edits that first show (are drawn, `drawnAt`) within
    // `horizonSeconds` after the frame read last and that no decoder reads on to (a clip coming
    // in under a transition, the end of one going out under it, a cut): each is opened and
    // decoded from its key frame to the frame it first shows ahead of it, however far into its
    // group of pictures that lies, by a decoder of its own for the edit, earliest first, one at a
    // time and two at most, giving way to the sources on screen until shortly before it shows, so
    // that it shows from its first frame when its time comes. A source cut far into a long group
    // of pictures (an encoder's default: up to 250 pictures from a key frame) takes a second or
    // more to reach its first frame. With `restingAt` (paused, a playhead resting there), within
    // `horizonSeconds` after it instead, every one at once: nothing on screen needs the cores.
    void readyComing(const MutableComposition &composition, double horizonSeconds,
                     const std::function<DrawnTracks(const CompositionTime &)> &drawnAt,
                     std::optional<double> restingAt = std::nullopt);
    // `length` seconds from `start` of the audio tracks mixed at their volumes, interleaved
    // signed 16-bit stereo at 48 kHz; silence where nothing plays.
    std::vector<qint16> audioBlock(const MutableComposition &composition, const std::optional<AudioMix> &mix,
                                   double start, double length);

    // Whether the pictures decoded from now on are kept for scrubbing back (the default); the
    // player keeps none while it plays.
    void setKeepsDecodedPictures(bool keeps);
    // Whether the clock waits for the frames asked from now on (the first frame of a play, a seek
    // while playing): their sources then read nothing ahead until every one has its frame, as a
    // still's do, since nothing else is shown meanwhile. A source reading ahead would take the
    // cores from one still decoding towards its frame (a 4K clip from cold under an inset).
    void setFramesAwaited(bool awaited) { m_framesAwaited = awaited; }

    // The rate the frames are asked at, 0 for stills. Playing, every decoder keeps more frames
    // ahead than for stills: it would otherwise stop after a few and wait, idle, for the next
    // request while the cores are what the play is short of. Above 1× each reads one frame in as
    // many as the rate (see VideoDecodeAhead::setReadStride). With `shownFrameSeconds`, the item
    // time between the frames shown at 1×, a source of more frames a second reads one in as many
    // of its frames as lie between two shown at the rate (a 50p clip in a 30p draft five in three,
    // passing over the pictures between that nothing refers to), one of fewer frames as many as
    // the rate moves over in its own frames.
    void setPlaybackRate(double rate, double shownFrameSeconds = 0);

    // Frames asked of a track's decoders so far, for tests and diagnostics.
    int videoFramesRead(std::int32_t trackID) const { return m_framesRead.value(trackID); }
    // Pictures a track's decoders hold decoded ahead, for tests and diagnostics.
    int videoFramesQueued(std::int32_t trackID) const;
    // Pictures a track's decoders have decoded, for tests and diagnostics.
    int videoPicturesDecoded(std::int32_t trackID) const;
    // Pictures every decoder opened so far has decoded; from any thread, for tests and diagnostics.
    quint64 videoPicturesDecodedInAll() const { return m_decodedTally->load(); }
    // Files open for the video tracks, those being opened for a track about to show included.
    int openVideoFileCount() const { return int(m_decoders.size() + m_opening.size()); }
    // The decoded pictures kept for scrubbing back; for tests and diagnostics.
    const DecodedPictureCache &decodedPictures() const { return *m_pictures; }
    int openAudioFileCount() const { return int(m_audioReaders.size()); }
    // Closes every file.
    void close();

private:
    // A frame read of an edit: the time in its file, and when the edit starts in the composition.
    struct EditRead {
        double seconds;
        CompositionTime editStart;
    };
    static QString decoderKey(std::int32_t trackID, const QString &path);
    // A drawn track's edit showing at a time.
    struct ShownEdit {
        std::int32_t trackID;
        const CompositionTrackSegment *edit;
    };
    // The edits of the tracks in `drawn` (none: all) showing at `time`, in track order; the
    // decoder keys they read join `keys`.
    static std::vector<ShownEdit> shownAt(const MutableComposition &composition, const CompositionTime &time,
                                          const std::optional<QSet<std::int32_t>> &drawn, QSet<QString> &keys);
    // The key of a decoder readied for the track's edit of the file starting at `editStart`,
    // until that edit shows; never taken over for another.
    static QString readiedKey(std::int32_t trackID, const QString &path, const CompositionTime &editStart);
    static bool isReadied(const QString &key);
    // The decoder becomes the track's under `key`; the one it had is left for another to take over.
    std::shared_ptr<VideoDecodeAhead> adopt(const QString &key, std::shared_ptr<VideoDecodeAhead> source);
    // Keeps the decoder open as the most recent under `key`, closing the least recently used
    // beyond the limit (a readied one last).
    void rememberDecoder(const QString &key, std::shared_ptr<VideoDecodeAhead> source);
    bool isOpening(const QString &key) const;
    // When the compositor first draws the track's edit (`drawnAt`): its start, or where the
    // transition it comes in under first shows it; none when not within its first seconds.
    std::optional<double> firstDrawn(std::int32_t trackID, const CompositionTrackSegment &edit,
                                     const std::function<DrawnTracks(const CompositionTime &)> &drawnAt);
    // The track's decoder of the file readied for the edit's first frame a moment ago as the frame
    // half a second on (being opened for it, or open and not read for the track now) goes under
    // the edit's key `readied`.
    void adoptPrepared(const QString &readied, std::int32_t trackID, const QString &path, double first);
    // The decoder open under `key`, or opened under it by now (not waited for); null when neither.
    std::shared_ptr<VideoDecodeAhead> openedUnder(const QString &key);
    // Whether another edit of the same file, drawn just before (`drawnBefore` of its track), shows
    // the same frame where `edit` shows from (its start, or `from` when later; ending there or
    // going on under it), or where it ends between `from` and `to` while `edit` shows: the
    // decoder reading that one reads on into `edit`.
    bool continuesAnEdit(const MutableComposition &composition, const CompositionTrackSegment &edit, double from, double to,
                         const std::function<bool(std::int32_t, const CompositionTime &)> &drawnBefore) const;
    // The track's decoder of the file. For a frame `read` of an edit: the one readied for the
    // edit, else its own when it holds the frame, else the one that read the file for the frame
    // before where this one goes on from it (see goesOnHere), else its own when that reads on to
    // the frame, else another track's that reads on to it; another track's is never one whose key
    // is `inUse` (handed over: the two swap tracks); null while one is being opened
    // for the edit or the track (see takeOpened). Then its own, else one taken over from a track
    // whose key is not `inUse`; null when none.
    std::shared_ptr<VideoDecodeAhead> heldDecoder(std::int32_t trackID, const QString &path, const QSet<QString> &inUse,
                                                  std::optional<EditRead> read = std::nullopt);
    // Whether `source` read the file for the frame before, on any track, where the frame read now
    // goes on from, in step with the clock (a clip going on under a transition on a track of its
    // own): handed over to it even while it trails the clock played fast, where another decoder
    // would seek from a key frame and hold the frame meanwhile.
    bool goesOnHere(const std::shared_ptr<VideoDecodeAhead> &source, const QString &path, double seconds) const;
    // The held decoder, else the one opened ahead for the edit or the track, else one opened now.
    std::shared_ptr<VideoDecodeAhead> decoder(std::int32_t trackID, const QString &path, const QSet<QString> &inUse, const EditRead &read);
    std::shared_ptr<CompositionAudioSource> audioSource(const QString &path);
    int sumOverDecoders(std::int32_t trackID, int (VideoDecodeAhead::*count)() const) const;
    // The last time of the edit's file that the composition shows reading on from the edit: its
    // source's end, or a later one of the edits of the file it runs into.
    double lastShownSeconds(const MutableComposition &composition, const CompositionTrackSegment &edit);
    // Playing, the source reads no further than that for the edit: the pictures past it are never
    // shown, and reading them would take the cores from the sources on screen.
    void holdAtEditEnd(VideoDecodeAhead &source, const MutableComposition &composition, const CompositionTrackSegment &edit);
    // Whether the last frame read the track from `path` a little before `seconds` (in the file),
    // so that its source reads on to it.
    bool readsOn(std::int32_t trackID, const QString &path, double seconds) const;
    // Whether another track reads the file for the last frame, to leave it by `time` (not in
    // `drawn` then, or showing another file) where this track shows it from there on (a clip going
    // on under a transition on another track): that track's decoder is taken over at the switch,
    // reading on, instead of a second one seeking.
    bool handedOverThen(const MutableComposition &composition, std::int32_t trackID, const QString &path, double seconds,
                        const CompositionTime &time, const QSet<std::int32_t> &drawn) const;
    // Whether another track starts showing the file after the frame read last and before `time`
    // (played fast, a clip coming in under a transition before its own track goes on with it):
    // the decoder is readied for that track's first frame and handed over at its end, never
    // taken over for the later one before.
    bool shownFirstOnAnotherTrack(const MutableComposition &composition, std::int32_t trackID, const QString &path,
                                  const CompositionTime &time) const;
    // Opens the file for the track off this thread, reading from `seconds` (at `scale`) once open,
    // and when `held`, nothing past it (see VideoDecodeAhead::holdReadingPast); `setUp`, when
    // given, is applied to the source before it starts reading (see readyComing).
    void openAhead(const QString &key, const QString &path, double seconds, std::optional<double> scale = std::nullopt,
                   bool held = false, std::function<void(VideoDecodeAhead &)> setUp = {});
    // The decoder being opened under `key`, once its open has ended (waited for); null when none is.
    std::shared_ptr<VideoDecodeAhead> takeOpened(const QString &key);

    int aheadDepth() const;
    // Frames of `source` between the pictures read ahead (see setPlaybackRate).
    double readStride(const VideoDecodeAhead &source) const;
    static double readStride(double rate, double shownFrameSeconds, double sourceFrameSeconds);
    // Gives a source the depth and the stride of the rate asked.
    void readAtTheRate(VideoDecodeAhead &source) const;
    // The same, and whether it keeps its pictures: for a source opened ahead, when it is taken.
    void readAsAskedNow(VideoDecodeAhead &source) const;

    // The sound of `seconds` of the file from `from`, as 48 kHz stereo.
    std::vector<qint16> sourceSound(CompositionAudioSource &source, double from, double seconds);
    // `frames` frames of a retimed edit's sound from composition time `start`, its source played
    // at the edit's pace with its pitch kept (beyond the tempo filter's range, with it): read on
    // from the block before where it goes on, each source frame once, so no block repeats or
    // leaves out a part of it.
    std::vector<qint16> retimedSound(const MutableComposition &composition, std::int32_t trackID,
                                     const CompositionTrackSegment &edit, CompositionAudioSource &source, double start, int frames);

    int m_limit;
    double m_rate = 0;
    double m_shownFrameSeconds = 0; // the item time between two frames shown at 1x, when known
    std::shared_ptr<DecodedPictureCache> m_pictures;
    const std::shared_ptr<std::atomic<quint64>> m_decodedTally = std::make_shared<std::atomic<quint64>>(0);
    bool m_keepsPictures = true;
    bool m_framesAwaited = false; // see setFramesAwaited
    QHash<std::int32_t, int> m_framesRead;
    struct LastRead {
        QString path;
        double seconds = 0; // in the file
        std::weak_ptr<VideoDecodeAhead> source; // the decoder that read it
    };
    QHash<std::int32_t, LastRead> m_lastRead; // where each track was read for the last frame
    QHash<std::int32_t, LastRead> m_readBefore; // and for the one before, while a frame is read
    double m_readBeforeSeconds = 0;
    std::vector<std::weak_ptr<VideoDecodeAhead>> m_onScreen; // the sources read for the last frame
    std::uint64_t m_firstDrawnOf = 0; // the serial of the composition m_firstDrawn is of
    QHash<const CompositionTrackSegment *, std::optional<double>> m_firstDrawn;
    std::uint64_t m_lastShownOf = 0; // the serial of the composition m_lastShown is of
    QHash<const CompositionTrackSegment *, double> m_lastShown;
    double m_lastReadSeconds = 0;             // the composition time of the last frame
    std::list<std::pair<QString, std::shared_ptr<VideoDecodeAhead>>> m_decoders;        // by track and file, most recent first
    using OpeningDecoder = std::shared_future<std::shared_ptr<VideoDecodeAhead>>;
    std::list<std::pair<QString, OpeningDecoder>> m_opening; // by track and file, oldest first
    std::list<std::pair<QString, std::shared_ptr<CompositionAudioSource>>> m_audioReaders; // most recent first
    // Where each track's retimed edit was read to for the last block, and what it has paced ahead.
    struct RetimedSound {
        std::uint64_t composition = 0; // its serial
        const CompositionTrackSegment *edit = nullptr;
        std::unique_ptr<TempoFilter> filter;
        std::vector<qint16> ready;
        double nextSource = 0;
        double nextTarget = 0;
        bool drained = false;
    };
    std::unordered_map<std::int32_t, RetimedSound> m_retimedSound;
};

// The time in the source that an edit plays at composition time `time`.
double sourceSecondsAt(const CompositionTrackSegment &segment, const CompositionTime &time);
// The track's edit that shows a source at `time`; null where it shows none (an empty edit).
const CompositionTrackSegment *segmentAt(const MutableCompositionTrack &track, const CompositionTime &time);

} // namespace quorvel
