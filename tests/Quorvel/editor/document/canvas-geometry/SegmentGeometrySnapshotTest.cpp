/*
 * Checks the value types that record a segment's geometry: scaling a snapshot into a target size,
 * the audit snapshot's JSON form and the display size of a video source. The audit tests encode,
 * decode and compare for equality, then pin the exact text, so a renamed key, a changed field
 * order or a lost optional field shows up.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometrySnapshot.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(SegmentGeometrySnapshot, RectScalesIntoTheTarget)
{
    const SegmentGeometrySnapshot snapshot{{100, 200, 300, 400}, {}, {1080, 1920}};
    // Each axis is scaled by target over draft size, here 540 / 1080 = 960 / 1920 = 0.5. A zero
    // width on either side gives an empty rectangle rather than a division by zero.
    EXPECT_EQ(snapshot.rect({540, 960}), QRectF(50, 100, 150, 200));
    EXPECT_EQ(snapshot.rect({0, 960}), QRectF());
    EXPECT_EQ((SegmentGeometrySnapshot{{1, 1, 1, 1}, {}, {0, 10}}).rect({540, 960}), QRectF());
}

TEST(SegmentGeometrySnapshot, AuditJson)
{
    SegmentGeometryAuditSnapshot minimal;
    minimal.presetMode = QStringLiteral("full");
    minimal.frameRect = {1, 2, 3, 4};
    const nlohmann::json json = coding::encodeValue(minimal);
    // Unset optional fields are left out altogether, not written as null, so two keys remain.
    EXPECT_EQ(json.size(), 2u);
    EXPECT_EQ(json["frameRect"]["width"], 3);
    EXPECT_EQ(coding::decodeValue<SegmentGeometryAuditSnapshot>(json), minimal);
    // Written in field order, not sorted.
    EXPECT_EQ(coding::encodeJson(minimal, coding::JsonStyle::wire),
              R"({"presetMode":"full","frameRect":{"minX":1.0,"minY":2.0,"width":3.0,"height":4.0}})");

    SegmentGeometryAuditSnapshot full = minimal;
    full.sourceWidth = 1920;
    full.slotRect = SegmentGeometryAuditSnapshot::RectSummary{0, 0, 10, 10};
    full.affineTransform = SegmentGeometryAuditSnapshot::TransformSummary{0, 1, -1, 0, 1080, 0};
    full.visiblePolygon = QStringList{"(0, 0)", "(1, 1)"};
    EXPECT_EQ(coding::decodeValue<SegmentGeometryAuditSnapshot>(coding::encodeValue(full)), full);
    // The last raw string needs its own delimiter, since the polygon's points contain the sequence
    // )" that would end a plain R"( literal.
    EXPECT_EQ(coding::encodeJson(full, coding::JsonStyle::wire),
              R"({"sourceWidth":1920.0,"presetMode":"full","frameRect":{"minX":1.0,"minY":2.0,"width":3.0,"height":4.0},)"
              R"("slotRect":{"minX":0.0,"minY":0.0,"width":10.0,"height":10.0},)"
              R"j("affineTransform":{"a":0.0,"b":1.0,"c":-1.0,"d":0.0,"tx":1080.0,"ty":0.0},"visiblePolygon":["(0, 0)","(1, 1)"]})j");

    struct Case {
        const char *name;
        const char *text;
    };
    const Case bad[] = {
        {"no presetMode", R"({"frameRect":{"minX":0,"minY":0,"width":1,"height":1}})"},
        {"summary key missing", R"({"presetMode":"full","frameRect":{"minX":0,"minY":0,"width":1}})"},
        {"wrong type", R"({"presetMode":3,"frameRect":{"minX":0,"minY":0,"width":1,"height":1}})"},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.name);
        // Bad input must surface as the coding layer's own DecodingError, whether a key is
        // missing, also in a nested summary, or a value has the wrong type.
        EXPECT_THROW(coding::decodeValue<SegmentGeometryAuditSnapshot>(nlohmann::json::parse(c.text)), coding::DecodingError);
    }
}

TEST(SegmentGeometrySnapshot, VideoSourceDisplaySize)
{
    // Maps (x, y) to (1080 - y, x), so a 1920 × 1080 picture fills 1080 × 1920 and the display
    // size swaps its sides.
    QTransform quarterTurn(0, 1, -1, 0, 1080, 0);
    EXPECT_EQ(VideoSourceGeometry({1920, 1080}, quarterTurn).displaySize, QSizeF(1080, 1920));
    // An empty source is raised to 1 × 1, so later divisions by its size stay finite.
    EXPECT_EQ(VideoSourceGeometry({0, 0}, QTransform()).displaySize, QSizeF(1, 1));
    EXPECT_EQ(VideoSourceGeometry({1920, 1080}, QTransform(), QSizeF(640, 360)).displaySize, QSizeF(640, 360));
    // A given display size is used only if it has an area; otherwise the size comes from the
    // source.
    EXPECT_EQ(VideoSourceGeometry({1920, 1080}, QTransform(), QSizeF(0, 360)).displaySize, QSizeF(1920, 1080));
}

} // namespace
