/*
 * Turns YAML text into a DraftDocument, and a DraftDocument into timeline segments with side maps
 * of z-index and volume per track. Both text decoders end in the UTF-8 overload, which rethrows
 * decoding errors, YAML errors and other standard exceptions as ImportError::invalidStructure with
 * readable text. Conversion reads the tracks section before the steps, so its values are in the
 * maps before a step can compete with them. Both maps use the key made by trackKey, so whoever
 * writes or reads them must agree on type and track name. Listing a document's assets is a
 * separate pass that converts nothing.
 */
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"

#include "Quorvel/editor/document/draft-document/DraftDecodingDiagnostics.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImporter.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/YamlNode.h"
#include "shared/config/FeatureFlags.h"
#include "shared/workspace/YAMLOrderMetadata.h"

#include <QSet>

#include <cmath>
#include <typeinfo>

namespace quorvel::YAMLImportLogic {

using coding::DecodingError;

namespace {

constexpr double sameValueTolerance = 1e-6;

std::optional<AssetModelType> trackType(const QString &raw) { return fromRaw<AssetModelType>(raw); }

// A step without a z-index leaves the map untouched. One without a track name is filed under the
// type's default name, so an unnamed video step and one that names "main" share an entry.
template <class Step>
void recordStepZIndex(const Step &step, AssetModelType type, TrackKeyedValues &into)
{
    if (step.zIndex)
        recordTrackZIndex(type, step.trackName.value_or(defaultTrackName(type)), *step.zIndex, into);
}

// Text, subtitle, caption and unknown steps are left out, so assetReferences passes over them.
bool isMediaStep(const DraftStepType &step)
{
    return std::holds_alternative<AddVideoStep>(step) || std::holds_alternative<AddAudioStep>(step)
           || std::holds_alternative<AddImageStep>(step) || std::holds_alternative<AddStickerStep>(step);
}

// The member test is made at compile time for each step type. A type without a resource member
// still compiles and yields an empty string, which assetReferences treats as nothing to list.
QString mediaResource(const DraftStepType &step)
{
    return std::visit(
        [](const auto &payload) -> QString {
            if constexpr (requires { payload.resource; })
                return payload.resource;
            else
                return {};
        },
        step);
}

// Does not look at the flag itself, so callers must have checked it first.
void writeDebugLine(const QString &line) { LogSink::info(QStringLiteral("YAMLImporter"), line); }

} // namespace

bool isDebugLoggingEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::yaml, false);
}

// The caller has built the line before the flag is tested here, which is why the step loop tests
// the flag itself and calls writeDebugLine directly.
void debugLog(const QString &line)
{
    if (isDebugLoggingEnabled())
        writeDebugLine(line);
}

DraftDocument decodeDraftDocument(const QString &yamlText) { return decodeComposedDraftDocument(yamlText).document; }

ComposedDraftDocument decodeComposedDraftDocument(const QString &yamlText)
{
    // The encoding reserves three bytes for every character: the unused tail is given back for the
    // parse that follows to allocate in.
    QByteArray utf8 = yamlText.toUtf8();
    utf8.squeeze();
    return decodeComposedDraftDocument(utf8);
}

ComposedDraftDocument decodeComposedDraftDocument(const QByteArray &utf8Text)
{
    debugLog(QStringLiteral("[YAMLImportLogic] decodeDraftDocument() - Starting YAML decoding"));
    // Handlers are tried in order, so the general one must stay last: placed earlier it would also
    // take any more specific error derived from std::exception, and the location text would be
    // lost.
    try {
        ComposedDraftDocument composed = DraftDocument::decodeComposedText(utf8Text);
        debugLog(QStringLiteral("[YAMLImportLogic] ✅ Successfully decoded DraftDocument"));
        return composed;
    } catch (const DecodingError &error) {
        const QString message = describeDecodingError(error);
        debugLog(QStringLiteral("[YAMLImporter] DecodingError details:\n  - Error type: %1\n  - Formatted: %2")
                     .arg(error.description(), message));
        throw ImportError::invalidStructure(message);
    } catch (const yaml::YamlError &error) {
        debugLog(QStringLiteral("[YAMLImporter] YamlError: ") + error.description());
        throw ImportError::invalidStructure(QStringLiteral("YAML syntax error: ") + error.description());
    } catch (const std::exception &error) {
        // The exception is caught by reference, so typeid names the class actually thrown and not
        // std::exception.
        debugLog(QStringLiteral("[YAMLImporter] Unknown error: ") + coding::detail::unqualifiedTypeName(typeid(error).name())
                 + QStringLiteral(" - ") + QString::fromUtf8(error.what()));
        throw ImportError::invalidStructure(QStringLiteral("YAML parsing failed: ") + QString::fromUtf8(error.what()));
    }
}

QString describeDecodingError(const DecodingError &error)
{
    QString text;
    // The detail brings its own ": ", so a message without one ends cleanly after the type name.
    const QString detail = error.debugDescription().isEmpty() ? QString() : QStringLiteral(": ") + error.debugDescription();
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        text = QStringLiteral("Type mismatch - expected %1 but found incompatible type").arg(error.typeName()) + detail;
        break;
    case DecodingError::Kind::valueNotFound: text = QStringLiteral("Value not found - expected %1").arg(error.typeName()) + detail; break;
    case DecodingError::Kind::keyNotFound: text = capturedDecodingErrorText(error); break;
    case DecodingError::Kind::dataCorrupted:
        // Here the debug description is the whole message, not an addition to one; the fixed words
        // stand in only when it is empty.
        text = error.debugDescription().isEmpty() ? QStringLiteral("Data corrupted") : error.debugDescription();
        break;
    }
    return text + QStringLiteral("\nLocation in YAML: ") + codingPathDescription(error.codingPath());
}

QString codingPathDescription(const coding::CodingPath &path)
{
    if (path.isEmpty())
        return QStringLiteral("root");
    QStringList parts;
    // A key with an integer value is printed as an index, and its string value is then ignored.
    for (const auto &key : path)
        parts.append(key.intValue ? QStringLiteral("[%1]").arg(*key.intValue) : key.stringValue);
    return parts.join(QStringLiteral(" -> "));
}

// Adds only log lines around convertWithTrackMetadata. Its errors pass straight through, and the
// closing line is then not logged.
ImportedSteps makeSteps(const DraftDocument &document, const QHash<QString, QString> &assetPathsByFileName,
                        const QList<AssetModel> &assets)
{
    debugLog(QStringLiteral("[YAMLImportLogic] makeSteps() - Converting %1 steps to segments").arg(document.steps.size()));
    ImportedSteps imported = convertWithTrackMetadata(document, assetPathsByFileName, assets);
    debugLog(QStringLiteral("[YAMLImportLogic] ✅ makeSteps() - Created %1 segments").arg(imported.segments.size()));
    return imported;
}

namespace {

// "addVideo" … "addCaption", as the step lines of the debug log name the kinds.
QString stepKindName(const DraftStepType &step)
{
    // The variant's index picks the name, so this list must follow the order of the alternatives
    // in DraftStepType, and a new alternative needs its name at the same position.
    static const QStringList names{QStringLiteral("addVideo"),   QStringLiteral("addAudio"),    QStringLiteral("addImage"),
                                   QStringLiteral("addText"),    QStringLiteral("addSticker"),  QStringLiteral("addSubtitle"),
                                   QStringLiteral("addCaption"), QStringLiteral("unknown")};
    return names.at(qsizetype(step.index()));
}

} // namespace

ImportedSteps convertWithTrackMetadata(const DraftDocument &document, const QHash<QString, QString> &assetPathsByFileName,
                                       const QList<AssetModel> &assets)
{
    const qsizetype count = document.steps.size();
    debugLog(QStringLiteral("[YAMLImportLogic] convertWithTrackMetadata() - Processing %1 steps").arg(count));
    ImportedSteps imported;
    imported.segments.reserve(count);
    // Built once and shared by the steps that refer to media, not once per step.
    const YAMLImporter::AssetLookup lookup(document, assetPathsByFileName, assets);
    // If this section gives a track z-index 5 and a step on that track asks for 2, the 5 is
    // already recorded and stays; the 2 is only logged.
    for (const AddTrackStep &track : document.tracks) {
        const auto type = trackType(track.type);
        // An unknown track type loses its z-index and volume but does not stop the import, whereas
        // an unknown step does.
        if (!type) {
            debugLog(QStringLiteral("[YAMLImporter] ⚠️ Unknown track type '%1' in tracks section; skipping metadata").arg(track.type));
            continue;
        }
        const QString name = track.name.value_or(defaultTrackName(*type));
        if (track.zIndex)
            recordTrackZIndex(*type, name, *track.zIndex, imported.trackZIndices);
        // Volumes are recorded from the tracks section alone; the step loop adds none to this map.
        if (track.volume)
            recordTrackVolume(*type, name, QStringLiteral("tracks section"), *track.volume, imported.trackVolumes);
    }
    // The flag is read once, and the lines of each step are made only when they are written.
    const bool logging = isDebugLoggingEnabled();
    for (qsizetype i = 0; i < count; ++i) {
        const DraftStepType &step = document.steps.at(i);
        if (logging)
            writeDebugLine(QStringLiteral("[YAMLImportLogic] Processing step %1/%2: %3").arg(i + 1).arg(count).arg(draftStepKey(step)));
        // Must come before the conversion: the last branch of the visitor would otherwise turn an
        // unknown step into an empty segment. The step's own error text is preferred to the
        // generic message. Throwing drops the segments made so far, so a caller gets either the
        // full result or none.
        if (const auto *unknown = std::get_if<UnknownDraftStep>(&step))
            throw ImportError::invalidStructure(unknown->error.value_or(QStringLiteral("Unknown command: ") + unknown->command));
        if (logging)
            writeDebugLine(QStringLiteral("[YAMLImportLogic]   Converting ") + stepKindName(step) + QStringLiteral(" step"));
        // Each step yields exactly one segment or throws, so the segment at index i belongs to
        // step i. The explicit return type lets branches with different converters share one
        // visitor. A step's z-index is recorded after its conversion has succeeded.
        SegmentModel segment = std::visit(
            [&](const auto &payload) -> SegmentModel {
                using Step = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<Step, AddVideoStep>) {
                    SegmentModel made = YAMLImporter::convertVideoStep(payload, lookup);
                    recordStepZIndex(payload, AssetModelType::video, imported.trackZIndices);
                    return made;
                } else if constexpr (std::is_same_v<Step, AddAudioStep>) {
                    SegmentModel made = YAMLImporter::convertAudioStep(payload, lookup);
                    recordStepZIndex(payload, AssetModelType::audio, imported.trackZIndices);
                    return made;
                } else if constexpr (std::is_same_v<Step, AddImageStep>) {
                    SegmentModel made = YAMLImporter::convertImageStep(payload, lookup);
                    recordStepZIndex(payload, AssetModelType::image, imported.trackZIndices);
                    return made;
                } else if constexpr (std::is_same_v<Step, AddTextStep>) {
                    SegmentModel made = YAMLImporter::convertTextStep(payload, document);
                    recordStepZIndex(payload, AssetModelType::text, imported.trackZIndices);
                    return made;
                } else if constexpr (std::is_same_v<Step, AddStickerStep>) {
                    SegmentModel made = YAMLImporter::convertStickerStep(payload, lookup);
                    recordStepZIndex(payload, AssetModelType::sticker, imported.trackZIndices);
                    return made;
                } else if constexpr (std::is_same_v<Step, AddSubtitleStep>) {
                    // Subtitle and caption steps record no z-index here, so for their tracks only
                    // the tracks section can supply one.
                    return YAMLImporter::convertSubtitleStep(payload, document);
                } else if constexpr (std::is_same_v<Step, AddCaptionStep>) {
                    return YAMLImporter::convertCaptionStep(payload, document, assets);
                } else {
                    return SegmentModel{};
                }
            },
            step);
        imported.segments.append(std::move(segment));
    }
    debugLog(QStringLiteral("[YAMLImportLogic] convertWithTrackMetadata() - Completed: %1 segments created").arg(imported.segments.size()));
    return imported;
}

QList<AssetReference> assetReferences(const DraftDocument &document, const QString &yamlText)
{
    QList<AssetReference> references;
    QHash<QString, AssetDeclaration> declarations;
    // Keyed by name for the lookup below; with a repeated name the later declaration replaces the
    // earlier.
    for (const AssetDeclaration &declaration : document.assetDeclarations)
        declarations.insert(declaration.name, declaration);
    const QHash<QString, QString> paths = document.assetPathsByName();
    const YAMLOrderMetadata order = YAMLOrderMetadata::fromYAMLText(yamlText);
    // The order is read from the text, because the hash keeps none. The text must therefore be the
    // one the document was decoded from: a declaration whose name is not found in its "assets"
    // section is not listed in this loop.
    for (const QString &name : order.sectionEntryOrder.value(QStringLiteral("assets"))) {
        const auto found = declarations.constFind(name);
        if (found == declarations.constEnd() || found->inlineOperation)
            continue;
        // A declared name without a path is still listed, with an empty path.
        const QString resolved = paths.value(name);
        references.append({name, resolved, resolved.trimmed()});
    }
    // Paths are compared trimmed, so a step that repeats a declared file with extra spaces around
    // it adds no second reference.
    QSet<QString> seen;
    for (const AssetReference &reference : references)
        seen.insert(reference.resolvedPath.trimmed());
    for (const DraftStepType &step : document.steps) {
        if (!isMediaStep(step))
            continue;
        const QString resource = mediaResource(step);
        const QString trimmed = resource.trimmed();
        // Skips references to declared assets, web addresses, blanks and repeats. The prefixes are
        // matched on the untrimmed text and in lower case only. For steps with "a.mp4" and then "
        // a.mp4 " only the first is listed.
        if (resource.startsWith(QLatin1String("$assets.")) || resource.startsWith(QLatin1String("http://"))
            || resource.startsWith(QLatin1String("https://")) || trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        references.append({std::nullopt, resource, trimmed});
    }
    if (!references.isEmpty())
        return references;
    // Reached only when the passes above listed nothing, for instance when the media steps hold
    // just web addresses. This pass lets those through and tries to resolve "$assets." names.
    QSet<QString> appended;
    for (const DraftStepType &step : document.steps) {
        if (!isMediaStep(step))
            continue;
        QString resolved = mediaResource(step);
        // Eight is the length of "$assets.", so "$assets.clip" looks up "clip". A name without a
        // path keeps its written form and is listed like that.
        if (resolved.startsWith(QLatin1String("$assets.")) && paths.contains(resolved.mid(8)))
            resolved = paths.value(resolved.mid(8));
        const QString trimmed = resolved.trimmed();
        if (trimmed.isEmpty() || appended.contains(trimmed))
            continue;
        appended.insert(trimmed);
        references.append({std::nullopt, resolved, trimmed});
    }
    return references;
}

// These names become part of the track keys. A step that leaves the name out meets a tracks entry
// that spells it out only while both strings are equal, so changing one here separates them.
QString defaultTrackName(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return QStringLiteral("main");
    case AssetModelType::audio: return QStringLiteral("audio_main");
    case AssetModelType::image: return QStringLiteral("img_main");
    case AssetModelType::text: return QStringLiteral("text_main");
    case AssetModelType::subtitle: return QStringLiteral("subtitle");
    case AssetModelType::sticker: return QStringLiteral("sticker_main");
    case AssetModelType::caption: return QStringLiteral("caption");
    }
    return QStringLiteral("main");
}

// trackZIndexOverride measures against these values, so a change here also changes which recorded
// z-indexes count as overrides.
double defaultZIndex(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video: return 0;
    case AssetModelType::audio: return -1;
    default: return 1;
    }
}

// The type is part of the key, so an audio track and a video track of the same name keep separate
// values.
QString trackKey(AssetModelType type, const QString &name) { return toRaw(type) + QStringLiteral("::") + name; }

void recordTrackZIndex(AssetModelType type, const QString &name, double zIndex, TrackKeyedValues &into)
{
    const QString key = trackKey(type, name);
    // With 3 recorded, a later 4 is logged and dropped. A value within the tolerance is no
    // conflict and goes on to the insert below.
    if (const auto existing = into.value(key); existing && std::abs(*existing - zIndex) > sameValueTolerance) {
        debugLog(QStringLiteral("[YAMLImporter] ⚠️ Conflicting z_index for track '%1'; keeping first value %2, ignoring new value %3")
                     .arg(key, formatDouble(*existing), formatDouble(zIndex)));
        return;
    }
    into.insert(key, zIndex);
}

void recordTrackVolume(AssetModelType type, const QString &name, const QString &context, double volume, TrackKeyedValues &into)
{
    const QString key = trackKey(type, name);
    // The type is checked before the map is consulted, so even the first volume on an image or
    // text track throws.
    if (type != AssetModelType::video && type != AssetModelType::audio)
        throw ImportError::invalidStructure(
            QStringLiteral("volume is only allowed on audio/video tracks (track '%1' via %2)").arg(key, context));
    // Stricter than for the z-index: 0.8 followed by 0.5 ends the import, as neither value is
    // preferred.
    if (const auto existing = into.value(key); existing && std::abs(*existing - volume) > sameValueTolerance)
        throw ImportError::invalidStructure(QStringLiteral("Conflicting volume values for track '%1' (%2 vs %3)")
                                                .arg(key, formatDouble(*existing), formatDouble(volume)));
    into.insert(key, volume);
}

std::optional<double> trackZIndexOverride(const SegmentModel &segment, const TrackKeyedValues &trackZIndices)
{
    const auto value = trackZIndices.value(trackKey(segment.type, segment.trackName));
    // Compared exactly, without the tolerance. A video track recorded at 0 gives no override and
    // one at 2 gives 2; a track with no entry gives none either.
    if (!value || *value == defaultZIndex(segment.type))
        return std::nullopt;
    return value;
}

} // namespace quorvel::YAMLImportLogic
