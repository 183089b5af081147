#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <QSizeF>
#include <QUrl>

namespace quorvel {

class EditorStore;

// New clips from an asset, or an empty text clip, committed as "Add Segment" (rippled into the
// main storyline), with the length and placement on the canvas a new clip starts with.
class SegmentCreation {
public:
    explicit SegmentCreation(EditorStore &store) : m_store(store) {}

    // New clips from an asset, or an empty text clip, committed as "Add Segment" (rippled into the
    // main storyline). Refusals end silently.
    void createSegment(const AssetModel &asset, const QUuid &trackID, std::optional<double> duration, double time);
    void createDefaultSegment(AssetModelType type, const QUuid &trackID, std::optional<double> duration, double time);
    // The length of a clip that has none of its own: a frame, the narrowest clip, or 120 points.
    double defaultSegmentLength() const;
    bool prefersNativeSize(const AssetModel &asset) const;
    SegmentTransformModel defaultVisualTransform(const AssetModel &asset, bool nativeSize) const;
    SegmentTransformModel nativeSizeTransform(double width, double height) const;
    // Pixel sizes: the stored intrinsic size, else the image file's header (its snapshot first).
    std::optional<QSizeF> imageSize(const AssetModel &asset) const;
    std::optional<QSizeF> intrinsicSize(const AssetModel &asset) const;
    // The picture's file: its snapshot when the project keeps one, else the asset's own file.
    QUrl pictureFile(const AssetModel &asset) const;

private:

    EditorStore &m_store;

};

} // namespace quorvel
