#pragma once

#include "platform/composition/CompositionTime.h"
#include "platform/composition/VideoComposition.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quorvel {

// Pixel buffers of the playback path: premultiplied 32-bit pictures, B, G, R, A in memory on a
// little-endian machine. Source frames and output frames are both of this format.
inline constexpr QImage::Format videoFramePixelFormat = QImage::Format_ARGB32_Premultiplied;

// Why a compositor could not draw a frame: its domain, code and one-line description.
struct VideoCompositionError {
    QString domain;
    int code = 0;
    QString description;
    bool operator==(const VideoCompositionError &) const = default;
};

// The frame a compositor draws into: its size, the transform from the composition's space onto
// the frame, and new output buffers of that size. Layer transforms and clip windows are in the
// composition's pixels, so the render transform is applied after a source's layer transform:
// a frame composed smaller than the composition (a preview while playing) scales the placed
// layers down and shows each where the full-size frame has it.
class VideoCompositionRenderContext {
public:
    VideoCompositionRenderContext(QSizeF size, QTransform renderTransform = {}) : m_size(size), m_renderTransform(renderTransform) {}
    virtual ~VideoCompositionRenderContext() = default;

    QSizeF size() const { return m_size; }
    const QTransform &renderTransform() const { return m_renderTransform; }
    // A new, fully transparent buffer of the render size; none when it cannot be made.
    virtual std::optional<QImage> newPixelBuffer() const;

private:
    QSizeF m_size;
    QTransform m_renderTransform;
};

// One output frame asked of a compositor: the time, the instruction in force, the decoded frame
// of each source track that has one there, and the completion, which runs exactly once with the
// composed frame or the error (a second finish is ignored). May be finished on any thread.
class AsynchronousVideoCompositionRequest {
public:
    using Outcome = std::variant<QImage, VideoCompositionError>;
    using Completion = std::function<void(Outcome)>;

    AsynchronousVideoCompositionRequest(CompositionTime time, std::shared_ptr<const VideoCompositionRenderContext> context,
                                        std::shared_ptr<const VideoCompositionInstructionProtocol> instruction,
                                        QHash<std::int32_t, QImage> sourceFrames, Completion completion);

    const CompositionTime &compositionTime() const { return m_time; }
    const VideoCompositionRenderContext &renderContext() const { return *m_context; }
    const std::shared_ptr<const VideoCompositionInstructionProtocol> &videoCompositionInstruction() const { return m_instruction; }
    QList<std::int32_t> sourceTrackIDs() const { return m_sourceFrames.keys(); }
    // The track's frame at this time, or none when it has none.
    std::optional<QImage> sourceFrameByTrackID(std::int32_t trackID) const;

    void finishWithComposedVideoFrame(QImage frame);
    void finishWithError(VideoCompositionError error);
    bool isFinished() const { return m_finished.load(); }

private:
    void finish(Outcome outcome);

    CompositionTime m_time;
    std::shared_ptr<const VideoCompositionRenderContext> m_context;
    std::shared_ptr<const VideoCompositionInstructionProtocol> m_instruction;
    QHash<std::int32_t, QImage> m_sourceFrames;
    Completion m_completion;
    std::atomic<bool> m_finished{false};
};

// A custom compositor: takes requests on any thread and finishes each one, later, exactly once.
class VideoCompositing {
public:
    virtual ~VideoCompositing() = default;
    virtual void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) = 0;
    virtual void cancelAllPendingVideoCompositionRequests() {}
    virtual void renderContextChanged(const VideoCompositionRenderContext &) {}
    // The tracks whose frames the compositor draws anything of for `instruction` at `time`, so
    // that a player decodes only those (a track hidden by its opacity costs nothing); none: every
    // track with a frame there.
    virtual std::optional<QSet<std::int32_t>> tracksDrawn(const VideoCompositionInstructionProtocol &, const CompositionTime &) const
    {
        return std::nullopt;
    }
};

// Custom compositors by the class name a video composition names (its
// customVideoCompositorClass). A player makes one per item from the registered factory.
namespace VideoCompositorRegistry {
using Factory = std::function<std::shared_ptr<VideoCompositing>()>;
void registerClass(const QString &className, Factory factory);
// None for a name nobody registered.
std::shared_ptr<VideoCompositing> make(const QString &className);
} // namespace VideoCompositorRegistry

} // namespace quorvel
