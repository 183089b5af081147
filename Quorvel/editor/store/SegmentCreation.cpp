/*
 * Turns an asset, or a request for empty text, into a segment and commits it to a track. Creation
 * settles the track first, then length and source range, then the picture's size on the canvas,
 * and hands the result to one shared commit step. That step either ripples the clip into the main
 * storyline or adds it in a transaction. Sizes come from the asset's record where possible and
 * otherwise from the picture file's header, which means that creating a clip can touch the disk.
 */
#include "Quorvel/editor/store/SegmentCreation.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/StringEnum.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/UuidText.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {

namespace {

const QString kAddSegmentLabel = QStringLiteral("Add Segment");
// The longer side of an image shown at its default size, in draft pixels.
constexpr double kDefaultImageSide = 256;

bool canPreferNativeSize(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::image || type == AssetModelType::sticker;
}

bool isImageLike(AssetModelType type)
{
    return type == AssetModelType::image || type == AssetModelType::sticker;
}

// A track without a type accepts every kind of clip.
bool trackTakes(const TrackRowModel &track, AssetModelType type)
{
    return !track.type || *track.type == type;
}

QString typeText(const std::optional<AssetModelType> &type)
{
    return type ? toRaw(*type) : QStringLiteral("nil");
}

// The image's pixel size from its header alone; none when it cannot be read as an image. The file
// lives in the workspace: it is opened without blocking and only as a regular file, so a pipe or
// device planted there never stalls the timeline, and only its header is read, so a large picture
// is never read whole on the UI thread.
std::optional<QSizeF> headerSize(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // The descriptor is declared before the QFile and so is destroyed after it. Checking the type
    // on the open descriptor, not on the path, ensures that the file examined is the very one read
    // below.
    UniqueFd fd(::open(QFile::encodeName(url.toLocalFile()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct ::stat status {};
    if (!fd.isValid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QFile file;
    // The descriptor keeps its owner: without DontCloseHandle both objects would close it.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return QSizeF(size);
}

SegmentModel newSegment(AssetModelType type, const QString &trackName, double start, double length)
{
    // These are raw fields, not yet a finished clip: callers fill in the rest and pass them
    // through SegmentModel::make before committing.
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = trackName;
    fields.targetStart = start;
    fields.duration = length;
    return fields;
}

// Rippled into the main storyline; placed in its slot on any other track.
void commitNewSegment(EditorStore &store, const SegmentModel &segment, const QUuid &trackID)
{
    // Adding to the main storyline has to go through the ripple edit; the plain transaction below
    // would not take that route for the clips around it.
    if (store.trackEdits().isMainStorylineTrack(trackID)) {
        store.segmentEdits().rippleAddSegment(segment, trackID, kAddSegmentLabel);
        return;
    }
    store.perform(kAddSegmentLabel, {segment.id}, {},
                  [&](EditorTransaction &transaction) { transaction.addSegment(segment, trackID); });
}

} // namespace

double SegmentCreation::defaultSegmentLength() const
{
    // The frame rate is held at 1 or more, so a draft rate of 0 gives a one-second frame instead
    // of a division by zero.
    const double frame = 1.0 / std::max<double>(m_store.draftFPS(), 1);
    const double rate = std::max(m_store.viewport().effectivePixelsPerSecond(), 1.0);
    const double narrowest = m_store.timing().minSegmentWidth() / rate;
    // This is the time that 120 points cover at the current zoom: at 50 pixels per second, 2 * (60
    // / 50) = 2.4 s. At 1 pixel per second or less it stays at 120 s, which also keeps a zero rate
    // out of the division.
    const double points120 = m_store.viewport().effectivePixelsPerSecond() <= 1 ? 120.0 : 2 * (60 / m_store.viewport().effectivePixelsPerSecond());
    return std::max({frame, narrowest, points120});
}

// ---- Creating ---------------------------------------------------------------------------------------

void SegmentCreation::createSegment(const AssetModel &asset, const QUuid &trackID, std::optional<double> duration,
                                double time)
{
    const TrackRowModel *requested = TrackLayout::findTrack(m_store.tracks(), trackID);
    const bool magnetic = TrackNormalization::magneticTimelineReskinEnabled();
    QUuid target = trackID;
    if (asset.type == AssetModelType::audio) {
        // Audio is moved to a fitting track whether or not the magnetic timeline is on. Other
        // types are redirected only when it is on.
        if (!requested || !trackTakes(*requested, AssetModelType::audio))
            target = m_store.trackEdits().resolveAudioTrack(time);
    } else if (!requested) {
        if (!magnetic) {
            traceTimelineAction(QStringLiteral("[EditorStore.createSegment] ⚠️ Track not found: ") + uuidText(trackID));
            return;
        }
        target = m_store.trackEdits().resolveTrack(asset.type, time);
    } else if (!trackTakes(*requested, asset.type) && magnetic) {
        // With the magnetic timeline off, a mismatched track stays the target and is refused by
        // the check below.
        target = m_store.trackEdits().resolveTrack(asset.type, time);
    }

    // Resolving may have created a track: look again.
    const TrackRowModel *track = TrackLayout::findTrack(m_store.tracks(), target);
    // The pointer found at the start is not used past this point, since resolving may have changed
    // the track list it points into.
    if (!track || !trackTakes(*track, asset.type)) {
        traceTimelineAction(QStringLiteral("[EditorStore.createSegment] ⚠️ Track type mismatch: track=")
                            + typeText(track ? track->type : std::nullopt) + QStringLiteral(", asset=")
                            + toRaw(asset.type));
        return;
    }

    double length = 0;
    std::optional<double> sourceEnd;
    // An asset of 8 s with no duration asked for gives length 8 and leaves the source end unset.
    // Asking for 5 gives 5 with the source end at 5, and asking for 12 is cut to 8. An asset
    // without a length of its own takes the requested duration as it is, or the default length
    // when none is given.
    if (!duration && asset.duration > 0) {
        length = asset.duration;
    } else if (!duration) {
        length = defaultSegmentLength();
        sourceEnd = length;
    } else {
        length = asset.duration > 0 ? std::min(asset.duration, *duration) : *duration;
        sourceEnd = length;
    }
    const bool nativeSize = prefersNativeSize(asset);

    SegmentModel fields = newSegment(asset.type, track->trackName, time, length);
    fields.sourceEnd = sourceEnd;
    // Native size is expressed in two ways: a picture gets it through its transform scale, a video
    // through its fit mode, with the transform left at its default.
    if (isImageLike(asset.type))
        fields.transform = defaultVisualTransform(asset, nativeSize);
    if (asset.type == AssetModelType::video && nativeSize)
        fields.fitMode = VideoFitMode::native;
    fields.assetKey = asset.assetKey;
    const SegmentModel segment = SegmentModel::make(fields);

    commitNewSegment(m_store, segment, target);
}

void SegmentCreation::createDefaultSegment(AssetModelType type, const QUuid &trackID, std::optional<double> duration,
                                       double time)
{
    // Unlike creation from an asset, this looks for no substitute track: a missing or mismatched
    // one ends the call whatever the timeline mode.
    const TrackRowModel *track = TrackLayout::findTrack(m_store.tracks(), trackID);
    if (!track) {
        traceTimelineAction(QStringLiteral("[EditorStore.createDefaultSegment] ⚠️ Track not found: ") + uuidText(trackID));
        return;
    }
    if (!trackTakes(*track, type)) {
        traceTimelineAction(QStringLiteral("[EditorStore.createDefaultSegment] ⚠️ Track type mismatch: track=")
                            + typeText(track->type) + QStringLiteral(", requested=") + toRaw(type));
        return;
    }
    // Only a text clip can be made from nothing.
    if (type != AssetModelType::text)
        return;
    // A duration passed in is used unchanged, without being raised to the default length or any
    // other minimum.
    SegmentModel fields = newSegment(type, track->trackName, time, duration.value_or(defaultSegmentLength()));
    fields.transform.transformY = -0.8;
    fields.text = QString(QLatin1String(""));
    const SegmentModel segment = SegmentModel::make(fields);
    commitNewSegment(m_store, segment, trackID);
}

// ---- Size and placement of pictures ----------------------------------------------------------------------

bool SegmentCreation::prefersNativeSize(const AssetModel &asset) const
{
    if (!canPreferNativeSize(asset.type))
        return false;
    const std::optional<QSizeF> size = intrinsicSize(asset);
    // An unknown size or an empty draft means no preference, which also keeps zero out of the
    // divisions below.
    if (!size || m_store.draftWidth() < 1 || m_store.draftHeight() < 1)
        return false;
    const double width = double(m_store.draftWidth());
    const double height = double(m_store.draftHeight());
    const double draftAspect = width / height;
    const double assetAspect = size->width() / size->height();
    if (!(assetAspect > 0))
        return false;
    // Much larger than the asset, or a clearly different shape.
    return std::max(width / size->width(), height / size->height()) > 2.1
           || std::max(assetAspect / draftAspect, draftAspect / assetAspect) > 1.2;
}

SegmentTransformModel SegmentCreation::defaultVisualTransform(const AssetModel &asset, bool nativeSize) const
{
    const std::optional<QSizeF> size = imageSize(asset);
    // An unreadable picture still gets a clip, with the default transform.
    if (!size)
        return {};
    if (nativeSize)
        return nativeSizeTransform(size->width(), size->height());
    SegmentTransformModel transform;
    if (size->width() > 0 && size->height() > 0 && m_store.draftWidth() >= 1 && m_store.draftHeight() >= 1) {
        // The longer side becomes 256 and the shape is kept: 1024 x 512 is scaled by 0.25 to 256 x
        // 128, which on a 1920 x 1080 draft gives scales of about 0.133 and 0.119. Smaller
        // pictures are enlarged by the same rule.
        const double scale = kDefaultImageSide / std::max(size->width(), size->height());
        transform.scaleX = size->width() * scale / double(m_store.draftWidth());
        transform.scaleY = size->height() * scale / double(m_store.draftHeight());
    }
    return transform;
}

SegmentTransformModel SegmentCreation::nativeSizeTransform(double width, double height) const
{
    SegmentTransformModel transform;
    // Each axis is the share of the draft it covers: 960 x 540 on 1920 x 1080 gives 0.5 and 0.5.
    // If any dimension is zero or negative, the default scales stay.
    if (m_store.draftWidth() > 0 && m_store.draftHeight() > 0 && width > 0 && height > 0) {
        transform.scaleX = width / double(m_store.draftWidth());
        transform.scaleY = height / double(m_store.draftHeight());
    }
    return transform;
}

std::optional<QSizeF> SegmentCreation::intrinsicSize(const AssetModel &asset) const
{
    if (asset.intrinsicWidth && asset.intrinsicHeight && *asset.intrinsicWidth > 0 && *asset.intrinsicHeight > 0)
        return QSizeF(double(*asset.intrinsicWidth), double(*asset.intrinsicHeight));
    // Video files are never opened for this. A picture whose recorded size is empty is measured
    // from its file: the record may predate the probe.
    if (!isImageLike(asset.type))
        return std::nullopt;
    // The header gets the same test as the record, so a caller that receives a size can divide by
    // either side.
    const std::optional<QSizeF> size = headerSize(pictureFile(asset));
    return size && size->width() > 0 && size->height() > 0 ? size : std::nullopt;
}

std::optional<QSizeF> SegmentCreation::imageSize(const AssetModel &asset) const
{
    // Recorded values are returned as they stand, zero included, so the caller has to check them
    // before dividing.
    if (asset.intrinsicWidth && asset.intrinsicHeight)
        return QSizeF(double(*asset.intrinsicWidth), double(*asset.intrinsicHeight));
    return headerSize(pictureFile(asset));
}

QUrl SegmentCreation::pictureFile(const AssetModel &asset) const
{
    std::optional<QUrl> snapshot;
    // The host is held weakly elsewhere and may be gone; the asset's own file then serves.
    if (const auto host = m_store.project().projectHost())
        snapshot = host->assetSnapshotURL(asset.assetKey);
    return snapshot.value_or(asset.fileURL);
}

} // namespace quorvel
