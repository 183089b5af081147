#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QPointF>

#include <cstdint>

namespace quorvel {

// "CIZoomBlur" of a picture at its pixel (x, y): the mean of twelve samples on the line towards
// the centre, over `amount` pixels, as the filter takes them. The picture is the float layer's
// own (four floats a pixel, bottom row first), so a sample inside reads its four neighbours as
// they lie; the samples are equally spaced, so each lies a whole number of steps from the first.
class ZoomStreak {
public:
    ZoomStreak(const CIImage &picture, QPointF center, double amount);

    // The streak of every pixel of row `py` (y up) into `out`, four floats a pixel. Where the
    // processor has 256-bit vectors with fused products, two of a sample's four neighbours are
    // mixed at once.
    void row(int py, float *out) const;

private:
    static constexpr int samples = 12;
    using Lanes = CIPixelLanes;

    Lanes at(int px, int py) const;
    // Points this far inside have all four neighbours inside, with half a pixel to spare.
    bool within(float x, float y) const { return x >= 1.0f && x <= float(m_width) - 1.0f && y >= 1.0f && y <= float(m_height) - 1.0f; }
    Lanes sumInside(float fx, float fy, float stepX, float stepY) const;
    Lanes sumAtEdges(float x, float y, float stepX, float stepY) const;
#if defined(__x86_64__)
    [[gnu::target("avx2,fma")]] void wideRow(int py, float *out) const;
#endif

    const CIImage &m_picture;
    const float *m_pixels;
    std::int32_t m_stride; // floats a row
    float m_centerX;
    float m_centerY;
    float m_amount;
    int m_width;
    int m_height;
};

} // namespace quorvel
