/*
 * Checks, for one selected layer of each of four types, that the resize frame on the interaction
 * overlay takes the type's system colour. A table drives the run: every case gets a fresh store
 * with a single half-size layer, selects it, and shows a view of that store. The frame's colour is
 * read from the overlay's fields, while the markers of lost assets are judged by pixels of a grab,
 * with the canvas fill taken back out.
 */
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/ImageLayerWithBorder.h"
#include "shared/config/UserSettings.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The colour that, laid at `opacity` over `under`, gives `pixel`.
QColor unblended(QRgb pixel, QRgb under, double opacity)
{
    // Solves got = opacity × c + (1 − opacity) × beneath for c: a grabbed 90 over 20 at 0.3 gives
    // (90 − 14) / 0.3, or 253. The opacity must not be zero. Rounding in the grab can carry the
    // quotient past a channel's range, hence the clamp.
    const auto channel = [opacity](int got, int beneath) {
        return std::clamp(int(std::lround((got - (1 - opacity) * beneath) / opacity)), 0, 255);
    };
    return QColor(channel(qRed(pixel), qRed(under)), channel(qGreen(pixel), qGreen(under)),
                  channel(qBlue(pixel), qBlue(under)));
}

// Dividing by a small opacity enlarges the grab's rounding, half a level at 0.3 becoming about
// 1.7, so a difference of three levels per channel is let through.
bool near(const QColor &got, const QColor &wanted)
{
    return std::abs(got.red() - wanted.red()) <= 3 && std::abs(got.green() - wanted.green()) <= 3 &&
           std::abs(got.blue() - wanted.blue()) <= 3;
}

SegmentModel segmentOf(AssetModelType type, std::optional<QUuid> assetKey)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = QStringLiteral("Layer 1");
    fields.duration = 10;
    fields.sourceEnd = 10;
    fields.assetKey = assetKey;
    // Half size leaves the canvas corner bare, where the test reads the fill.
    fields.transform.scaleX = fields.transform.scaleY = 0.5;
    if (type == AssetModelType::text) {
        fields.text = QStringLiteral("HELLO");
        fields.fontSize = 120;
    }
    return SegmentModel::make(fields);
}

} // namespace

// A selected layer is framed in its type's system colour, as the dark appearance draws it: a picture
// in pink, a text in blue, a lost sticker's marker in orange and a lost video's marker in green.
TEST(CanvasSelectionColours, EachTypeIsFramedInItsSystemColour)
{
    FeatureFlags::UserSettings::setGlassCanvasBackground(false);
    ScratchDir dir;
    QImage red(160, 90, QImage::Format_RGB32);
    red.fill(qRgb(230, 20, 20));
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
    AssetModel pictureFields;
    pictureFields.assetKey = QUuid::createUuid();
    pictureFields.type = AssetModelType::image;
    pictureFields.duration = 10;
    pictureFields.fileURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("red.png")));
    pictureFields.workspaceContentMD5 = QStringLiteral("red");
    const AssetModel picture = AssetModel::make(pictureFields);

    // The marker a lost asset leaves is filled with the type's colour at an opacity of its own.
    struct Case {
        const char *name;
        AssetModelType type;
        std::optional<QUuid> asset;
        QColor colour;
        double markerOpacity;
    };
    // The lost two carry fresh keys that the store's asset list doesn't hold; a text has no asset
    // at all. An opacity of 0 says that there is no marker to read.
    const Case cases[] = {
        {"picture", AssetModelType::image, picture.assetKey, SystemColors::pink(), 0},
        {"text", AssetModelType::text, std::nullopt, SystemColors::blue(), 0},
        {"lost sticker", AssetModelType::sticker, QUuid::createUuid(), SystemColors::orange(), 0.3},
        {"lost video", AssetModelType::video, QUuid::createUuid(), SystemColors::green(), 0.15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditorStore store;
        store.setDraftSize(1000, 1000, 30);
        store.assetList().setAssets({picture});
        const SegmentModel layer = segmentOf(c.type, c.asset);
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), c.type, "Layer 1", std::nullopt, std::nullopt, {layer})});
        store.setPlayhead(1);
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(layer.id));
        CanvasView view(store, {}, quietCanvasController());
        view.resize(440, 560);
        view.show();
        // A text or a marker fails this cast and needs no wait; a picture loads while events run.
        if (auto *still = qobject_cast<ImageLayerWithBorder *>(view.layerWidget(layer.id))) {
            ASSERT_TRUE(canvasSpinUntil([&] { return still->imageView().image().has_value(); }));
        }
        ASSERT_TRUE(view.interactionOverlay()->resizeFrame());
        EXPECT_EQ(view.interactionOverlay()->resizeFrame()->fields().selectionColor, c.colour);
        if (c.markerOpacity == 0)
            continue;
        const QImage shot = view.grab().toImage();
        const QRectF canvas = view.canvasRect();
        // The grab covers the whole view, so the canvas's offset is part of both sample points.
        const QRgb fill = shot.pixel((canvas.topLeft() + QPointF(24, 24)).toPoint());
        const QRgb marker = shot.pixel(canvas.center().toPoint());
        const QColor drawn = unblended(marker, fill, c.markerOpacity);
        EXPECT_TRUE(near(drawn, c.colour)) << drawn.name().toStdString() << " for " << c.colour.name().toStdString();
    }
}
