#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/compositor/CompositorLayerPipeline.h"
#include "platform/composition/VideoCompositing.h"

#include <QColorSpace>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace quorvel {

class SerialQueue;

// The playback compositor of timelines that plain layers cannot draw: for each output frame it
// stacks the source frames of the instruction's tracks over a transparent picture in layer order
// (priority, then z-index, then order, then descending track ID), draws each through the layer
// pipeline and each active transition's pair once, straight into a new buffer of the render
// context (8-bit premultiplied). Requests run one at a time on the render queue "quorvel.alphaCompositor.render",
// never on the caller's thread; a request that started always finishes, with a frame or an error
// of the domain "AlphaVideoCompositor".
class AlphaVideoCompositor final : public VideoCompositing, public std::enable_shared_from_this<AlphaVideoCompositor> {
public:
    using TrackID = std::int32_t;

    static inline const QString className = QStringLiteral("AlphaVideoCompositor");
    static inline const QString errorDomain = QStringLiteral("AlphaVideoCompositor");

    // Makes the class known to players by its name.
    static void registerClass();

    AlphaVideoCompositor();

    // Queues the request on the render queue and returns at once; a compositor that has gone
    // by the time it is reached leaves it unfinished for its player to drop.
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override;
    // Queued requests still run and finish.
    void cancelAllPendingVideoCompositionRequests() override {}

    // The tracks of an active transition and the layers whose opacity at the time (their ramp
    // times their segment's) is visible; a hidden base track under a transition is not drawn.
    std::optional<QSet<std::int32_t>> tracksDrawn(const VideoCompositionInstructionProtocol &instruction,
                                                  const CompositionTime &time) const override;

    // Composes and finishes one request on the calling thread.
    void composeFrame(AsynchronousVideoCompositionRequest &request);

    // Whether track a is drawn before (below) track b.
    static bool compareCompositingTracks(const AlphaVideoCompositionInstruction &instruction, TrackID a, TrackID b);

    // Frames composed so far.
    int traceFrameCount() const { return m_traceFrameCount; }

private:
    static SerialQueue &renderQueue();
    // Whether layers can be drawn into the render context's new buffer; says why not when not.
    static bool canRenderToBuffer(const QImage &buffer);

    QColorSpace m_fallbackColorSpace;
    bool m_didLogFirstFrame = false;
    int m_traceFrameCount = 0;
    static constexpr int maxTraceFrames = 5;
    CompositorDiagnosticThrottle m_throttle;
};

} // namespace quorvel
