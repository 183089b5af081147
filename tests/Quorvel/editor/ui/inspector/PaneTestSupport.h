#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel::testing {

inline SegmentModel paneClip(AssetModelType type, const QString &track, double start, double duration,
                             std::optional<QUuid> assetKey = std::nullopt)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceEnd = duration;
    fields.assetKey = assetKey;
    return SegmentModel::make(fields);
}

inline TrackRowModel paneTrack(std::optional<AssetModelType> type, const QString &name, double zIndex,
                               QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, std::nullopt, std::move(segments));
}

// The tracks as a project load gives them to the store: history starts from them.
inline void loadTracks(EditorStore &store, const QList<TrackRowModel> &tracks)
{
    const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(tracks);
    store.loading().load(TrackRowModel::allSegmentsSorted(tracks), std::nullopt, layers.zIndexByLayer, layers.volumeByLayer, true);
    // Empty tracks carry no segment to be rebuilt from.
    for (const TrackRowModel &track : tracks)
        if (track.segments.isEmpty())
            store.trackEdits().upsertTrack(track);
}

inline const TrackRowModel *trackNamed(const EditorStore &store, const QString &name)
{
    for (const TrackRowModel &track : store.tracks())
        if (track.trackName == name)
            return &track;
    return nullptr;
}

// A widget laid out and exposed under the offscreen platform, then grabbed.
inline QImage shownAndGrabbed(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QCoreApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `rect` far from `base`: the ink drawn there.
inline int inkIn(const QImage &image, const QRect &rect, QColor base)
{
    int ink = 0;
    const QRect clipped = rect.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue()) > 90)
                ++ink;
        }
    return ink;
}

// The rectangle a child covers inside `top`, in the grab's pixels.
inline QRect areaOf(const QWidget &top, const QWidget &child, qreal scale = 1)
{
    const QRect rect(child.mapTo(&top, QPoint(0, 0)), child.size());
    return QRect((rect.topLeft() * scale), rect.size() * scale);
}

// The text drawn for `label` alone, on a plain background, to compare ink amounts.
inline int inkOfText(const QLabel &label, const QString &text)
{
    QLabel probe(text);
    probe.setFont(label.font());
    probe.resize(label.size());
    QImage image = probe.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return inkIn(image, image.rect(), image.pixelColor(0, 0));
}

} // namespace quorvel::testing
