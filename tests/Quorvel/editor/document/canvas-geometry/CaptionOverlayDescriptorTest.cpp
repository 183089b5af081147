/*
 * Copies a caption overlay descriptor and checks that widening its canonical rectangle by 1e-10
 * makes the two unequal, so the comparison allows no such tolerance.
 */
#include "Quorvel/editor/document/canvas-geometry/CaptionOverlayDescriptor.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(CaptionOverlayDescriptor, GeometryComparesExactly)
{
    CaptionOverlayDescriptor a;
    a.id = QUuid::createUuid();
    a.geometry = {QRectF(0, 0, 100, 50), QRectF(0, 0, 0.5, 0.25), QSizeF(200, 200)};
    CaptionOverlayDescriptor b = a;
    EXPECT_EQ(a, b);
    b.geometry.canonicalRect.setWidth(100.0000000001);
    EXPECT_NE(a, b);
}

} // namespace
