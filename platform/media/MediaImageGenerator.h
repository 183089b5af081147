#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaReadError.h"

#include <QImage>
#include <QList>
#include <QSize>

#include <functional>
#include <memory>

namespace quorvel {

// Still images of an asset's video track at requested times, as the platform's asset image
// generator gives them: upright when asked, no larger than a maximum size, from the frame on
// screen at the time (or one within the tolerance after it). Thread-safe: requests to one
// generator decode one at a time, except that those on threads of the scheduler's idle class
// decode on a decoder of their own and hold up no other.
class MediaImageGenerator {
public:
    struct Settings {
        bool appliesPreferredTrackTransform = true;
        double toleranceBefore = 0;
        double toleranceAfter = 0;
        // An empty size sets no limit.
        QSize maximumSize;
    };

    enum class Result { succeeded, failed, cancelled };
    // How urgent an asynchronous run is: asked for by a user waiting on it, or background work
    // (proxies built ahead), which gives way to everything else the process does.
    enum class Priority { userInitiated, utility };
    // One answer of an asynchronous run: the requested time, the result, the image when it
    // succeeded and the error when it failed.
    using Handler = std::function<void(double requestedTime, Result result, const QImage &image, const MediaReadError &error)>;

    MediaImageGenerator(std::shared_ptr<const MediaAsset> asset, Settings settings);
    ~MediaImageGenerator();
    MediaImageGenerator(const MediaImageGenerator &) = delete;
    MediaImageGenerator &operator=(const MediaImageGenerator &) = delete;

    const std::shared_ptr<const MediaAsset> &asset() const;
    void setTolerances(double before, double after);

    // The image at `seconds`: invalidTime for a time that is not a number, decoderMalfunction
    // when the decoder rejects the data there, decodeFailed when no frame lies near it; cancelled
    // when `interrupted` (asked before each packet the decoder reads, and after each picture
    // decoded on the way) answers true, the decoder left where it stands, so that a request
    // further on in the same group of pictures reads on from there. Decoded as a still: a frame near its key frame comes after the fewest pictures
    // (see VideoTrackDecoder::setSeeksForStills).
    MediaResult<QImage> copyImage(double seconds, const std::function<bool()> &interrupted = {});

    // Answers every time in order on a thread of the blocking executor, calling `handler` once per
    // time on that thread; the run keeps what it needs alive by itself. A utility run answers at
    // utility priority (see BlockingExecutor::besideIdle) and decodes each image on the idle
    // executor, whose threads run only on cores nothing else wants. The application's teardown
    // waits for an answer under way, never for a decode.
    void generateImagesAsynchronously(QList<double> times, Handler handler, Priority priority = Priority::userInitiated);
    // The times of every run not yet answered are answered as cancelled, without decoding.
    void cancelAllImageGeneration();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
