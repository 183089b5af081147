#pragma once

#include <QColor>

class QPainter;
class QPainterPath;
class QRectF;

namespace quorvel {

// A material background under a view's content, as the window server would draw it: a blur of
// what lies behind the window (behind window) or of the window's own content under the view
// (within window), tinted by the material. No compositor here blurs either, so the background is
// the material's translucent tint alone: behind the window, over whatever the view's parent drew;
// within it, over the background the view lies on, whose blur a flat fill is in any case. The
// material's look follows the dark appearance the editor always has.
struct VisualEffectBackground {
    enum class Material { hudWindow };
    enum class BlendingMode { behindWindow, withinWindow };

    Material material = Material::hudWindow;
    BlendingMode blendingMode = BlendingMode::behindWindow;

    // The colour that stands in for the material blended this way.
    QColor tint() const;
    // Fills the area with the tint, over what the painter already holds there.
    void paint(QPainter &painter, const QRectF &area) const;
    void paint(QPainter &painter, const QPainterPath &shape) const;
};

} // namespace quorvel
