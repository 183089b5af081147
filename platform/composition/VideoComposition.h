#pragma once

#include "platform/composition/VideoCompositionLayerInstruction.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quorvel {

using LayerInstructionList = QList<std::shared_ptr<const VideoCompositionLayerInstruction>>;

// What a video composition's instruction answers the player: the time it covers, the tracks whose
// frames it needs and the layer instructions that draw them. Immutable once made.
class VideoCompositionInstructionProtocol {
public:
    virtual ~VideoCompositionInstructionProtocol() = default;

    virtual CompositionTimeRange timeRange() const = 0;
    virtual bool enablePostProcessing() const = 0;
    virtual bool containsTweening() const = 0;
    // None: the frames of every track.
    virtual std::optional<QList<std::int32_t>> requiredSourceTrackIDs() const = 0;
    // 0: no track is passed through untouched.
    virtual std::int32_t passthroughTrackID() const = 0;
    virtual const LayerInstructionList &layerInstructions() const = 0;
};

// The instruction the built-in compositor draws: its layer instructions, top layer first.
class VideoCompositionInstruction final : public VideoCompositionInstructionProtocol {
public:
    VideoCompositionInstruction(CompositionTimeRange timeRange, LayerInstructionList layerInstructions);

    CompositionTimeRange timeRange() const override { return m_timeRange; }
    bool enablePostProcessing() const override { return true; }
    bool containsTweening() const override { return true; }
    std::optional<QList<std::int32_t>> requiredSourceTrackIDs() const override { return std::nullopt; }
    std::int32_t passthroughTrackID() const override { return 0; }
    const LayerInstructionList &layerInstructions() const override { return m_layerInstructions; }

private:
    CompositionTimeRange m_timeRange;
    LayerInstructionList m_layerInstructions;
};

// How a composition's video tracks become frames: the render size, the frame duration, the
// colour properties of the output, the instructions and, when set, the name of the custom
// compositor that draws them (empty: the built-in compositor).
struct VideoComposition {
    QSizeF renderSize;
    CompositionTime frameDuration;
    QString colorPrimaries;
    QString colorTransferFunction;
    QString colorYCbCrMatrix;
    QList<std::shared_ptr<const VideoCompositionInstructionProtocol>> instructions;
    QString customVideoCompositorClass;
};

// The names of the colour properties.
namespace VideoColorProperties {
inline QString primariesITU709() { return QStringLiteral("ITU_R_709_2"); }
inline QString transferFunctionITU709() { return QStringLiteral("ITU_R_709_2"); }
inline QString yCbCrMatrixITU709() { return QStringLiteral("ITU_R_709_2"); }
} // namespace VideoColorProperties

} // namespace quorvel
