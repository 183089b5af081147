/*
 * Writes a draft as project YAML: asset aliases, tracks, then one step for each segment. The
 * serialize calls and serializePieces end in serializeTracks, which closes gaps, sorts clips,
 * collects the assets they use, resolves aliases and then makes the steps; the order counts,
 * because a step needs the finished aliases and track z-indexes. The steps go to the canonical
 * writer or the legacy one. With a StepTextCache the writing is canonical and takes the text of
 * unchanged tracks and clips from the previous run; that cache outlives the call, and each run
 * replaces its contents.
 */
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"

#include "Quorvel/editor/document/project-yaml/FieldCapabilities.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/workspace/Draft.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>

namespace quorvel::YAMLSerialization {

const QStringList stepKeyOrder{
    "resource", "srt_path", "text", "start", "end", "duration", "target_start", "track_name", "speed", "volume",
    "z_index", "transition", "transition_duration", "position_x", "position_y", "transform_x", "transform_y",
    "scale_x", "scale_y", "rotation", "alpha", "layout_preset", "fit_mode", "font", "font_size", "font_color",
    "font_alpha", "background_alpha", "background_color", "background_box_pad_scale", "box_width", "box_height",
    "border_width", "border_alpha", "border_color", "glow_radius", "glow_alpha", "glow_color", "zoom_duration",
    "zoom_level_start", "zoom_level_end", "zoom_velocity", "crop", "filters", "retouch", "words", "render_groups",
    "effects"};

namespace {

// A caption's anchor and where its transcript came from. The step reader takes these back, but the
// shared step dictionary leaves them out, so without them a saved and reopened project lost every
// caption's anchor (its clip's deletion then left the captions behind) and its language and
// transcription. Written by the project's own YAML only: the other writers keep their key sets.
void addCaptionProvenance(QVariantMap &step, const SegmentModel &segment)
{
    if (segment.type != AssetModelType::caption)
        return;
    if (segment.anchoredToSegmentID)
        step.insert(QStringLiteral("anchored_to_segment_id"), uuidText(*segment.anchoredToSegmentID));
    if (!segment.caption)
        return;
    const CaptionTranscriptModel &caption = *segment.caption;
    // An unknown provider is left out because convertCaptionStep reads a missing one as unknown,
    // so the round trip gives the same value.
    if (caption.provider != CaptionTranscriptionModelProvider::unknown)
        step.insert(QStringLiteral("transcription_provider"), toRaw(caption.provider));
    if (caption.languageCode && !caption.languageCode->isEmpty())
        step.insert(QStringLiteral("language_code"), *caption.languageCode);
    if (caption.languageProbability && std::isfinite(*caption.languageProbability))
        step.insert(QStringLiteral("language_probability"), *caption.languageProbability);
    if (caption.transcriptionID && !caption.transcriptionID->isEmpty())
        step.insert(QStringLiteral("transcription_id"), *caption.transcriptionID);
}

const QString serializationCategory = QStringLiteral("YAMLSerialization");

QString milliseconds(const QElapsedTimer &timer)
{
    return formatFixed(static_cast<double>(timer.nsecsElapsed()) / 1e6, 1) + QStringLiteral("ms");
}

// Type and name together, because tracks of different types may carry the same name and must not
// share a z-index.
QString layerKey(AssetModelType type, const QString &trackName)
{
    return typeWord(type) + QStringLiteral("::") + trackName;
}

bool supportsTrackVolume(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio;
}

bool isYAMLDebugOn()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::yaml, false);
}

// Why a track's volume was or was not written: the usual question when a mix sounds wrong.
void logTrackDecision(const TrackRowModel &track, const QVariantMap &mapping)
{
    const auto line = [](const QString &text) { LogSink::info(serializationCategory, text); };
    const QString volume = track.volume ? QString::number(*track.volume) : QStringLiteral("nil");
    const double distance = track.volume ? std::abs(*track.volume - 1.0) : 0;
    line(QStringLiteral("[YAMLSerialization] Track: ") + layerKey(*track.type, track.trackName));
    line(QStringLiteral("  - supportsTrackVolume: ") + (supportsTrackVolume(*track.type) ? "true" : "false"));
    line(QStringLiteral("  - track.volume: ") + volume);
    line(QStringLiteral("  - abs(volume - 1.0): ") + QString::number(distance));
    line(QStringLiteral("  - abs(volume - 1.0) > 1e-6: ") + (distance > 1e-6 ? "true" : "false"));
    line(mapping.contains(QStringLiteral("volume")) ? QStringLiteral("  - ✅ Adding volume %1 to trackDict").arg(volume)
                                                    : QStringLiteral("  - ❌ NOT adding volume to trackDict"));
    QStringList pairs;
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        pairs.append(it.key() + QStringLiteral(": ") + it.value().toString());
    line(QStringLiteral("  - Final trackDict: [") + pairs.join(QStringLiteral(", ")) + u']');
}

} // namespace

// Writes just what differs from the type's defaults, so a plain track is reduced to its type. The
// track must have a type: it is read without a test, and serializeTracks skips tracks that have
// none. alwaysNamed forces the name out even when it is the default one.
QVariantMap trackMapping(const TrackRowModel &track, bool alwaysNamed)
{
    const AssetModelType type = *track.type;
    QVariantMap mapping{{QStringLiteral("type"), typeWord(type)}};
    if (alwaysNamed || track.trackName != defaultTrackName(type))
        mapping.insert(QStringLiteral("name"), track.trackName);
    if (std::abs(track.zIndex - defaultTrackZIndex(type)) > 1e-6)
        mapping.insert(QStringLiteral("z_index"), track.zIndex);
    // Compared with a tolerance, so rounding such as 1.0000001 counts as 1 and is left out, while
    // 0.8 is written. A volume on a track that is neither video nor audio is not written at all.
    if (supportsTrackVolume(type) && track.volume && std::abs(*track.volume - 1.0) > 1e-6)
        mapping.insert(QStringLiteral("volume"), *track.volume);
    return mapping;
}

// The returned function holds a reference to the aliases, not a copy, so the map must outlive it.
// A key without an alias, such as that of an asset whose path is empty, gives no reference.
std::function<std::optional<QString>(const std::optional<QUuid> &)> assetReference(const QHash<QUuid, QString> &aliases)
{
    return [&aliases](const std::optional<QUuid> &key) -> std::optional<QString> {
        if (!key)
            return std::nullopt;
        const auto found = aliases.constFind(*key);
        if (found == aliases.constEnd())
            return std::nullopt;
        return QStringLiteral("$assets.") + *found;
    };
}

// m_what is filled by description(), which reads the kind and the alias, so both members must be
// initialised first; C++ does that in the order of their declaration in the class, whatever the
// order written here.
SerializationError::SerializationError(Kind kind, QString alias)
    : m_kind(kind)
    , m_alias(std::move(alias))
    , m_what(description().toStdString())
{
}

QString SerializationError::description() const
{
    if (m_kind == Kind::duplicateAlias)
        return QStringLiteral("Duplicate asset alias generated during YAML serialization: ") + m_alias;
    return QStringLiteral("Failed to encode YAML");
}

QString typeWord(AssetModelType type)
{
    return toRaw(type);
}

QString defaultTrackName(AssetModelType type)
{
    return YAMLImportLogic::defaultTrackName(type);
}

double defaultTrackZIndex(AssetModelType type)
{
    return TrackRowModel::defaultZIndex(type);
}

QSet<QUuid> referencedAssetKeys(const QList<SegmentModel> &segments)
{
    QSet<QUuid> keys;
    for (const SegmentModel &segment : segments) {
        if (segment.assetKey)
            keys.insert(*segment.assetKey);
    }
    return keys;
}

namespace {

// A referenced asset is listed even when it is not usable at the moment; without it the segment
// would have no alias to refer to. The order of the given assets is kept, and so is a repeated
// one.
QList<AssetModel> assetsReferencedOrReady(const QList<AssetModel> &assets, const QSet<QUuid> &referenced)
{
    QList<AssetModel> listed;
    for (const AssetModel &asset : assets) {
        if (asset.isRuntimeUsable() || referenced.contains(asset.assetKey))
            listed.append(asset);
    }
    return listed;
}

} // namespace

QList<AssetModel> assetsToSerialize(const QList<AssetModel> &assets, const QList<SegmentModel> &segments, bool readyAssetsOnly)
{
    return assetsReferencedOrReady(assets, readyAssetsOnly ? QSet<QUuid>() : referencedAssetKeys(segments));
}

QByteArray serialize(const Draft &draft, bool readyAssetsOnly)
{
    return serialize(draft, readyAssetsOnly, FeatureFlags::canonicalYAMLEnabled());
}

namespace {

// The same list: the one buffer, which a list held elsewhere keeps from being written or freed.
bool sharesList(const QList<SegmentModel> &a, const QList<SegmentModel> &b)
{
    // Compares addresses, not clips, so the test costs the same for ten clips or ten thousand.
    // Equal lists in separate buffers count as different, which costs a new comparison clip by
    // clip but gives no wrong text. Empty lists are the same without looking at their addresses.
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// The steps of a track that changed: a clip as it was written last time keeps its text.
void writeTrackSteps(StepTextCache::TrackSteps &steps, const StepTextCache::TrackSteps *before,
                     const std::function<QByteArray(const SegmentModel &)> &write)
{
    // A clip is looked for where it stood, then by its id: an edit moves few clips of a track.
    // Any clip equal to it gives the same text.
    QHash<QUuid, qsizetype> places;
    const auto placeOf = [&](qsizetype i, const SegmentModel &segment) -> qsizetype {
        if (!before)
            return -1;
        if (i < before->written.size() && before->written[i].id == segment.id)
            return i;
        // The table is built at the first clip that is not where it was, so a track with edits in
        // place does without it. After a clip is removed from the front, the following ones are
        // found through it: the clip now at 0 was at 1.
        if (places.isEmpty()) {
            places.reserve(before->written.size());
            for (qsizetype k = 0; k < before->written.size(); ++k)
                places.insert(before->written[k].id, k);
        }
        return places.value(segment.id, -1);
    };
    // texts runs parallel to written, one text for each clip at the same index; the next run
    // relies on that when it takes before->texts by a place found in before->written.
    steps.texts.reserve(steps.written.size());
    qsizetype length = 0;
    for (qsizetype i = 0; i < steps.written.size(); ++i) {
        const SegmentModel &segment = std::as_const(steps.written)[i];
        const qsizetype place = placeOf(i, segment);
        // The same id is not enough: an edited clip keeps its id, so the whole clip is compared
        // before its old text is used. Of the clips A, B and C with B changed, just B goes through
        // write.
        if (place >= 0 && before->written[place] == segment)
            steps.texts.append(before->texts[place]);
        else
            steps.texts.append(write(segment));
        length += steps.texts.constLast().size();
    }
    // The track's text in one buffer of its length: a long track's grows by no copies of itself.
    steps.text.reserve(length);
    for (const QByteArray &text : std::as_const(steps.texts))
        steps.text += text;
}

// `draft`'s document with `ownTracks` as its tracks: each track's segments are let go once their
// steps are written, which frees them when nothing else holds them.
QList<QByteArray> serializeTracks(const Draft &draft, QList<TrackRowModel> ownTracks, bool readyAssetsOnly,
                                  bool canonical, StepTextCache *cache = nullptr)
{
    QElapsedTimer total;
    total.start();

    QElapsedTimer phase;
    phase.start();
    // A rate below 2 counts as 1 here, so the gap closing is not handed 0 or a negative rate. The
    // document still gets the draft's own fps, and this adjusted value is also one of the cache's
    // inputs.
    const double fps = draft.fps < 2 ? 1.0 : static_cast<double>(draft.fps);
    // The clip lists as they came, before gaps close and clips sort: what a kept text is made from.
    QList<std::pair<QUuid, QList<SegmentModel>>> given;
    if (cache) {
        // Copying a list shares its buffer. The closing and sorting below therefore detach from it
        // and leave the list in given as it came, which is what the next run will compare against.
        // Without a cache no copy is taken, as it would keep the segments in memory.
        given.reserve(ownTracks.size());
        for (const TrackRowModel &track : std::as_const(ownTracks))
            given.append({track.id, track.segments});
    }
    // A track whose steps the cache keeps is written from the cache: it is neither closed nor
    // sorted again, which on a long timeline is most of the tracks of every edit.
    QSet<QUuid> keptTracks;
    if (cache)
        for (const auto &[id, segments] : std::as_const(given)) {
            const auto kept = cache->tracks.constFind(id);
            if (kept != cache->tracks.cend() && sharesList(kept->segments, segments))
                keptTracks.insert(id);
        }
    QList<TrackRowModel> tracks;
    tracks.reserve(ownTracks.size());
    for (TrackRowModel &track : ownTracks)
        tracks.append(keptTracks.contains(track.id) ? std::move(track)
                                                    : TimelineHelpers::closingSmallGaps(std::move(track), fps));
    ownTracks = {};
    const QString gapElimination = milliseconds(phase);

    // Steps follow the tracks, each track's segments in timeline order; the segments are sorted
    // where they are, never gathered into another list (a long timeline is large).
    // A track the cache keeps gives the assets its clips refer to from the cache.
    QSet<QUuid> referenced;
    qsizetype segmentCount = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        TrackRowModel &track = tracks[i];
        if (!keptTracks.contains(track.id))
            sortSegmentsForTimeline(track.segments);
        segmentCount += track.segments.size();
        if (readyAssetsOnly)
            continue;
        if (cache && keptTracks.contains(track.id)) {
            const auto kept = cache->tracks.constFind(track.id);
            // keptTracks knows ids, not rows: when an id occurs twice, the second row may have
            // other clips. The list of this very row is therefore compared again before the cached
            // asset keys are used. given[i] belongs to tracks[i], as both were filled in the same
            // order.
            if (sharesList(kept->segments, given[i].second)) {
                referenced.unite(kept->assetKeys);
                continue;
            }
        }
        referenced.unite(referencedAssetKeys(track.segments));
    }
    const QList<AssetModel> assets = assetsReferencedOrReady(draft.timeline.assets, referenced);
    const bool legacyCoordinates = FeatureFlags::useLegacyCoordinates();
    QVariantMap draftMap{{QStringLiteral("width"), draft.width},
                         {QStringLiteral("height"), draft.height},
                         {QStringLiteral("fps"), draft.fps}};
    if (draft.frameDuration)
        draftMap.insert(QStringLiteral("frame_duration"), *draft.frameDuration);

    phase.restart();
    const AliasResolution aliases = resolveAssetAliases(assets);
    const QString aliasResolution = milliseconds(phase);

    phase.restart();
    const bool yamlDebug = isYAMLDebugOn();
    QHash<QString, double> trackZIndices;
    QList<QVariantMap> trackEntries;
    for (const TrackRowModel &track : tracks) {
        // A track without a type gets no add_track entry, yet its segments are still written as
        // steps further down.
        if (!track.type)
            continue;
        trackZIndices.insert(layerKey(*track.type, track.trackName), track.zIndex);
        const QVariantMap mapping = trackMapping(track, false);
        if (yamlDebug)
            logTrackDecision(track, mapping);
        trackEntries.append({{QStringLiteral("add_track"), mapping}});
    }
    const QString trackPhase = milliseconds(phase);

    phase.restart();
    const auto reference = assetReference(aliases.aliasByAssetKey);
    // Each segment's step, in document order; a track's segments go once its steps are made.
    qint64 stepNanoseconds = 0; // making the steps, apart from writing them
    const auto makeStep = [&](const SegmentModel &segment) {
        QElapsedTimer making;
        making.start();
        FieldUsage::auditSegment(segment);
        QVariantMap step = segment.yamlStepDictionary(segment.type, legacyCoordinates, reference);
        addCaptionProvenance(step, segment);
        // A clip's own sound's Final Cut role, kept from an FCPXML import for its export.
        if (segment.type == AssetModelType::video && segment.audioRole)
            step.insert(QStringLiteral("audio_role"), *segment.audioRole);
        // The z-index is looked up by the segment's own type and track name, not by the row it
        // stands in. It is repeated on a step when it differs from the default; a name that
        // belongs to no track adds nothing.
        const auto zIndex = trackZIndices.constFind(layerKey(segment.type, segment.trackName));
        if (zIndex != trackZIndices.constEnd() && *zIndex != defaultTrackZIndex(segment.type))
            step.insert(QStringLiteral("z_index"), *zIndex);
        StepEntry entry{QStringLiteral("add_") + typeWord(segment.type), step};
        stepNanoseconds += making.nsecsElapsed();
        return entry;
    };
    // Can run once: it empties the tracks as it goes, so a second run would give no steps.
    // Emptying a track frees its clips when no other list shares them.
    const auto produceSteps = [&](const StepSink &sink) {
        for (TrackRowModel &track : tracks) {
            for (const SegmentModel &segment : std::as_const(track.segments))
                sink(makeStep(segment));
            track.segments = {};
        }
    };

    QList<QByteArray> pieces;
    if (cache) {
        // What a step's text depends on besides its clip. A change in one of them, such as a new
        // z-index on a single track or a new alias, makes kept texts of other tracks doubtful, so
        // the whole cache is dropped.
        StepTextCache::Inputs inputs{trackZIndices, aliases.aliasByAssetKey, fps, legacyCoordinates};
        if (!(inputs == cache->inputs)) {
            cache->tracks.clear();
            cache->inputs = std::move(inputs);
        }
        QHash<QUuid, StepTextCache::TrackSteps> written;
        written.reserve(tracks.size());
        const auto produceTexts = [&](const StepTextSink &sink) {
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                const auto &[id, segments] = given[i];
                // An id already written in this run is not served from the cache again; the row is
                // written afresh and its result replaces the earlier one under that id.
                const auto kept = written.contains(id) ? cache->tracks.cend() : cache->tracks.constFind(id);
                if (kept != cache->tracks.cend() && sharesList(kept->segments, segments)) {
                    sink(kept->text, kept->texts.size());
                    written.insert(id, *kept);
                    continue;
                }
                // A track skipped above that is written after all (its cache went with a change of
                // inputs, or its id came twice) is closed and sorted now.
                if (keptTracks.contains(id)) {
                    tracks[i] = TimelineHelpers::closingSmallGaps(std::move(tracks[i]), fps);
                    sortSegmentsForTimeline(tracks[i].segments);
                }
                // Two lists are kept: the clips as they came, for the quick test whether a track
                // changed, and the closed and sorted ones, which the texts were made from and
                // which single clips are compared with. The asset keys spare the next run a walk
                // through the clips.
                StepTextCache::TrackSteps steps{segments, std::move(tracks[i].segments), {}, {}, referencedAssetKeys(segments)};
                writeTrackSteps(steps, kept != cache->tracks.cend() ? &*kept : nullptr,
                                [&](const SegmentModel &segment) { return canonicalStepText(makeStep(segment)); });
                sink(steps.text, steps.texts.size());
                written.insert(id, std::move(steps));
            }
        };
        pieces = canonicalYAMLPieces(draftMap, aliases.entries, trackEntries, produceTexts);
        // Replaced after the pieces are made, because kept points into the old tracks while they
        // are being written.
        cache->tracks = std::move(written);
    } else if (canonical) {
        pieces = {canonicalYAML(draftMap, aliases.entries, trackEntries, produceSteps)};
    } else {
        if (yamlDebug)
            LogSink::info(serializationCategory, QStringLiteral("[YAMLSerialization] Canonical YAML serialization disabled via feature "
                                                   "flag. Using legacy serializer."));
        QList<StepEntry> stepEntries;
        stepEntries.reserve(segmentCount);
        produceSteps([&stepEntries](const StepEntry &entry) { stepEntries.append(entry); });
        pieces = {legacyYAML(draft, draftMap, aliases.entries, trackEntries, stepEntries).toUtf8()};
    }
    // Steps are made while the text is being written, so the writing time is the phase less the
    // time spent in makeStep: a phase of 60 ms with 25 ms of step making is logged as 35 ms. Runs
    // under 15 ms in total are not logged.
    if (total.elapsed() >= 15) {
        const auto ms = [](qint64 nanoseconds) {
            return formatFixed(double(std::max<qint64>(nanoseconds, 0)) / 1e6, 1) + QStringLiteral("ms");
        };
        LogSink::info(serializationCategory, QStringLiteral("[DIAG.YAMLSerialization] total=%1 gapElimination=%2 aliasResolution=%3 "
                                               "trackEntries=%4 stepEntries=%5 serialize=%6 tracks=%7 steps=%8 "
                                               "serializedAssets=%9 totalAssets=%10")
                                    .arg(milliseconds(total), gapElimination, aliasResolution, trackPhase, ms(stepNanoseconds),
                                         ms(phase.nsecsElapsed() - stepNanoseconds))
                                    .arg(tracks.size())
                                    .arg(segmentCount)
                                    .arg(aliases.entries.size())
                                    .arg(draft.timeline.assets.size()));
    }
    return pieces;
}

} // namespace

QByteArray serialize(const Draft &draft, bool readyAssetsOnly, bool canonical)
{
    return joinedPieces(serializeTracks(draft, draft.timeline.tracks, readyAssetsOnly, canonical));
}

QByteArray serialize(const Draft &draft, bool readyAssetsOnly, StepTextCache &cache)
{
    return joinedPieces(serializePieces(draft, readyAssetsOnly, cache));
}

// Writes canonically whatever the feature flag says, since the kept texts are canonical ones.
QList<QByteArray> serializePieces(const Draft &draft, bool readyAssetsOnly, StepTextCache &cache)
{
    return serializeTracks(draft, draft.timeline.tracks, readyAssetsOnly, true, &cache);
}

// The tracks are taken out of the draft first, so the draft no longer holds their clips and
// serializeTracks can let them go as it writes. The rest of the draft, its assets among them, must
// stay in place because it is still read. Afterwards the draft has no tracks.
QByteArray serialize(Draft &&draft, bool readyAssetsOnly)
{
    QList<TrackRowModel> tracks = std::move(draft.timeline.tracks);
    draft.timeline.tracks = {};
    return joinedPieces(serializeTracks(draft, std::move(tracks), readyAssetsOnly, FeatureFlags::canonicalYAMLEnabled()));
}

// ---- Aliases -------------------------------------------------------------------------------

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The path is also what an alias is hashed from, so two assets with the same result share an
// alias. It can come out empty, for example for an external reference made of blanks, and
// resolveAssetAliases then skips the asset.
QString normalizedAssetPath(const AssetModel &asset)
{
    const QString filePath = asset.filePath();
    if (asset.isExternalPathReference)
        return Text::trimmingWhitespaceAndNewlines(filePath);
    if (const auto relative = WorkspaceAssetIdentity::assetRelativePath(filePath))
        return Text::trimmingWhitespaceAndNewlines(QStringLiteral("assets/") + *relative);
    QString fileName = QFileInfo(filePath).fileName();
    if (fileName.isEmpty())
        fileName = asset.originalFileName && !asset.originalFileName->isEmpty() ? *asset.originalFileName
                                                                               : asset.humanReadableFileName;
    QString folder = QStringLiteral("other");
    if (asset.type == AssetModelType::video || asset.type == AssetModelType::audio || asset.type == AssetModelType::image
        || asset.type == AssetModelType::sticker)
        folder = typeWord(asset.type);
    return Text::trimmingWhitespaceAndNewlines(QStringLiteral("assets/") + folder + u'/' + fileName);
}

namespace {

// The first free candidate for a path whose digest is known: the 12-, 16- and 20-digit
// prefixes, then all 64 digits, then those with a counter.
QString aliasForDigest(const QString &path, const QString &digest, QHash<QString, QString> &pathToAlias,
                       QHash<QString, QString> &aliasToPath)
{
    const auto isFree = [&](const QString &candidate) {
        const auto owner = aliasToPath.constFind(candidate);
        return owner == aliasToPath.constEnd() || *owner == path;
    };
    QString alias;
    for (const int length : aliasPrefixLengths) {
        const QString candidate = QStringLiteral("asset_") + digest.left(length);
        if (isFree(candidate)) {
            alias = candidate;
            break;
        }
    }
    if (alias.isEmpty()) {
        const QString full = QStringLiteral("asset_") + digest;
        alias = full;
        for (int counter = 2; !isFree(alias); ++counter)
            alias = full + u'_' + QString::number(counter);
    }
    aliasToPath.insert(alias, path);
    pathToAlias.insert(path, alias);
    return alias;
}

// Time spent in one step, summed over the calls.
struct PhaseClock {
    qint64 nanoseconds = 0;
    template <class F>
    auto time(F &&work)
    {
        QElapsedTimer timer;
        timer.start();
        // The result is stored before the clock is read, so work must return a value; that is why
        // the validation below is wrapped in a lambda that returns true.
        auto result = work();
        nanoseconds += timer.nsecsElapsed();
        return result;
    }
    QString text() const { return formatFixed(static_cast<double>(nanoseconds) / 1e6, 1) + QStringLiteral("ms"); }
};

} // namespace

// The caller keeps both maps and passes them to each call, since an alias depends on those handed
// out before. A known path is answered without hashing.
QString hashedAlias(const QString &path, QHash<QString, QString> &pathToAlias, QHash<QString, QString> &aliasToPath)
{
    if (const auto known = pathToAlias.constFind(path); known != pathToAlias.constEnd())
        return *known;
    return aliasForDigest(path, sha256Hex(path), pathToAlias, aliasToPath);
}

AliasResolution resolveAssetAliases(const QList<AssetModel> &assets)
{
    QElapsedTimer total;
    total.start();
    AliasResolution result;
    QSet<QUuid> seen;
    QHash<QString, QString> pathToAlias;
    QHash<QString, QString> aliasToPath;
    int duplicateKeys = 0;
    int emptyPaths = 0;
    int reusedPaths = 0;
    PhaseClock normalization, hashing, collisions, validation;
    for (const AssetModel &asset : assets) {
        // The first asset with a key wins; later ones with it are ignored, even with another path.
        if (seen.contains(asset.assetKey)) {
            ++duplicateKeys;
            continue;
        }
        seen.insert(asset.assetKey);
        const QString path = normalization.time([&] { return normalizedAssetPath(asset); });
        // No alias is made for an empty path, so assetReference finds none for the segments that
        // use this asset.
        if (path.isEmpty()) {
            ++emptyPaths;
            continue;
        }
        // Read before aliasForDigest, which enters the path and would make it look known. Three
        // assets of which two share a path give three keys in aliasByAssetKey but two entries.
        const bool isNew = !pathToAlias.contains(path);
        QString alias;
        if (isNew) {
            const QString digest = hashing.time([&] { return sha256Hex(path); });
            alias = collisions.time([&] { return aliasForDigest(path, digest, pathToAlias, aliasToPath); });
        } else {
            alias = pathToAlias.value(path);
        }
        result.aliasByAssetKey.insert(asset.assetKey, alias);
        if (isNew)
            result.entries.append({alias, path});
        else
            ++reusedPaths;
    }
    validation.time([&] {
        validateUniqueAliases(result.entries);
        return true;
    });
    if (total.elapsed() >= 2)
        LogSink::info(serializationCategory, QStringLiteral("[DIAG.AssetAliasResolution] total=%1 pathNormalization=%2 hash=%3 "
                                               "collisionResolution=%4 validate=%5 inputAssets=%6 uniqueAssetKeys=%7 "
                                               "uniquePaths=%8 reusedPaths=%9 duplicateAssetKeys=%10 emptyPaths=%11")
                                    .arg(milliseconds(total), normalization.text(), hashing.text(), collisions.text(),
                                         validation.text())
                                    .arg(assets.size())
                                    .arg(seen.size())
                                    .arg(result.entries.size())
                                    .arg(reusedPaths)
                                    .arg(duplicateKeys)
                                    .arg(emptyPaths));
    return result;
}

// Stops at the first repeated alias and names it in the exception. The entries come from
// resolveAssetAliases, where aliasForDigest gives distinct paths distinct aliases, so this guards
// that rule in case the two maps fall out of step.
void validateUniqueAliases(const QList<AssetEntry> &entries)
{
    QSet<QString> aliases;
    for (const auto &[alias, path] : entries) {
        if (aliases.contains(alias))
            throw SerializationError(SerializationError::Kind::duplicateAlias, alias);
        aliases.insert(alias);
    }
}

} // namespace quorvel::YAMLSerialization
