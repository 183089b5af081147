#pragma once

#include "platform/imagefilters/CIImage.h"
#include "platform/imagefilters/PixelKernels.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// A transition drawn as one picture from the frame that ends (outgoing) and the frame that
// begins (incoming). `progress` runs from 0 at the start of the transition window to 1 at its
// end; every renderer clamps it itself. The result is cropped to `extent`, a rectangle in the
// coordinate space of both inputs. A renderer draws each picture from its inputs alone (what one
// keeps from call to call depends on the frame's size only, and is kept under its own lock): one
// instance may be shared and called from any thread at once.
class CIImageTransitionRenderer {
public:
    virtual ~CIImageTransitionRenderer() = default;
    virtual CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                           const QRectF &extent) const = 0;
    // The same picture drawn on two 8-bit pictures of one size in the compositor's form
    // (PremultipliedPictures.h), `progress` clamped to 0…1 already; none for a renderer that
    // draws on the image filter layer only.
    virtual std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
    {
        Q_UNUSED(outgoing);
        Q_UNUSED(incoming);
        Q_UNUSED(progress);
        return std::nullopt;
    }
};

// An ordered list of (x, y) points with ascending x.
using KeyframeCurve = std::vector<std::pair<double, double>>;

// The image with its alpha multiplied by `opacity`; the very same image at `keptOpacity` or more.
inline constexpr double keptOpacity = 0.999;
CIImage imageWithOpacity(const CIImage &image, double opacity);

// What imageWithOpacity() makes of one pixel, for a pass that fuses it with further steps.
struct PixelOpacity {
    float opacity = 1;
    bool fades = false;

    explicit PixelOpacity(double value) : opacity(float(value)), fades(!(value >= 0.999)) {}
    [[gnu::always_inline]] CIPixel operator()(const CIPixel &p) const { return fades ? imagefilters::alphaScaledPixel(p, opacity) : p; }
};

// The piecewise-linear value of `curve` at `x`, held at both ends; 0 for an empty curve.
double keyframeValue(const KeyframeCurve &curve, double x);

// The incoming image at opacity `progress` mixed with the outgoing one at 1 − progress (their
// sum, so the mix stays as opaque as its inputs), cropped to `rect`. The progress is used as given.
CIImage crossfade(const CIImage &outgoing, const CIImage &incoming, double progress, const QRectF &rect);

} // namespace quorvel
