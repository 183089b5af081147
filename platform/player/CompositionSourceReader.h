#pragma once

#include "platform/composition/AudioMix.h"
#include "platform/composition/MutableComposition.h"

#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class DecodedPictureCache;
class MediaAssetReader;
struct CompositionAudioSource;
class VideoDecodeAhead;

// Reads what a composition's tracks play at a time: the decoded frame of each video track, and
// the mixed sound of its audio tracks as 48 kHz stereo. Each video track's source is decoded
// ahead on a worker of its own (a track reads one file at a time, so two tracks showing one file
// at different times never make each other seek; a file open for a track that reads nothing of it
// now is taken over by the next track that shows it, not opened again); the tracks of one frame
// are decoded at once.
// The pictures decoded lately are kept, up to `pictureCacheBytes` in all, so that a scrub back
// over them decodes nothing. Keeps at most `openFileLimit` files open per kind, the least
// recently used closed first. Used by one thread at a time.
class CompositionSourceReader {
public:
    static const std::int64_t defaultPictureCacheBytes;
    // Frames each video track's worker keeps decoded ahead: a 1080p picture is 8 MB.
    static constexpr int decodeAheadDepth = 3;

    explicit CompositionSourceReader(int openFileLimit = 8, std::int64_t pictureCacheBytes = defaultPictureCacheBytes);
    ~CompositionSourceReader();

    // Every video track whose edit at `time` plays a source, with that source's frame (stored
    // orientation, premultiplied 32-bit); tracks whose file cannot be read are left out.
    // Only the tracks in `drawn` when it is given: the others are not decoded. A track in `scales`
    // is converted straight to that scale of its size; once `stale` answers true, reads still
    // under way are left (see VideoDecodeAhead::frameAt).
    QHash<std::int32_t, QImage> videoFrames(const MutableComposition &composition, const CompositionTime &time,
                                            const std::optional<QSet<std::int32_t>> &drawn = std::nullopt,
                                            const QHash<std::int32_t, double> &scales = {},
                                            const std::function<bool()> &stale = {});
    // Starts the decoders of the tracks in `drawn` reading at `time` without waiting, where the
    // last frame read did not read the track from that file (a track about to show, a cut to
    // another file); a decoder already reading a track's source reads on by itself.
    void prepareVideo(const MutableComposition &composition, const CompositionTime &time, const QSet<std::int32_t> &drawn);
    // `length` seconds from `start` of the audio tracks mixed at their volumes, interleaved
    // signed 16-bit stereo at 48 kHz; silence where nothing plays.
    std::vector<qint16> audioBlock(const MutableComposition &composition, const std::optional<AudioMix> &mix,
                                   double start, double length);

    // Whether the pictures decoded from now on are kept for scrubbing back (the default); the
    // player keeps none while it plays.
    void setKeepsDecodedPictures(bool keeps);

    // Frames asked of a track's decoders so far, for tests and diagnostics.
    int videoFramesRead(std::int32_t trackID) const { return m_framesRead.value(trackID); }
    // Pictures a track's decoders hold decoded ahead, for tests and diagnostics.
    int videoFramesQueued(std::int32_t trackID) const;
    // Pictures a track's decoders have decoded, for tests and diagnostics.
    int videoPicturesDecoded(std::int32_t trackID) const;
    int openVideoFileCount() const { return int(m_decoders.size()); }
    // The decoded pictures kept for scrubbing back; for tests and diagnostics.
    const DecodedPictureCache &decodedPictures() const { return *m_pictures; }
    int openAudioFileCount() const { return int(m_audioReaders.size()); }
    // Closes every file.
    void close();

private:
    static QString decoderKey(std::int32_t trackID, const QString &path);
    // The track's decoder of the file: open already, else taken over from a track whose key is
    // not `inUse`, else opened.
    std::shared_ptr<VideoDecodeAhead> decoder(std::int32_t trackID, const QString &path, const QSet<QString> &inUse);
    std::shared_ptr<CompositionAudioSource> audioSource(const QString &path);
    int sumOverDecoders(std::int32_t trackID, int (VideoDecodeAhead::*count)() const) const;

    int m_limit;
    std::shared_ptr<DecodedPictureCache> m_pictures;
    bool m_keepsPictures = true;
    QHash<std::int32_t, int> m_framesRead;
    QHash<std::int32_t, QString> m_lastRead; // the file each track was read from for the last frame
    std::list<std::pair<QString, std::shared_ptr<VideoDecodeAhead>>> m_decoders;        // by track and file, most recent first
    std::list<std::pair<QString, std::shared_ptr<CompositionAudioSource>>> m_audioReaders; // most recent first
};

// The time in the source that an edit plays at composition time `time`.
double sourceSecondsAt(const CompositionTrackSegment &segment, const CompositionTime &time);

} // namespace quorvel
