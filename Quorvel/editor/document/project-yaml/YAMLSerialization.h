#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

struct Draft;

// Writes a project's draft as its project YAML document: the draft turned into plain maps and
// lists, every listed asset given an alias derived from its path (so successive versions of a
// project, their merges and their history never show spurious renames), then emitted in one fixed
// canonical form, or by the legacy dump that "--disable-canonical-yaml" selects. Stateless.
namespace YAMLSerialization {

class SerializationError : public QuorvelError {
public:
    enum class Kind { encodingFailed = -1, duplicateAlias = -2 };
    SerializationError(Kind kind, QString alias = {});
    Kind kind() const { return m_kind; }
    int code() const { return static_cast<int>(m_kind); }
    static QString domain() { return QStringLiteral("YAMLSerialization"); }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_alias;
    std::string m_what;
};

// alias -> workspace path, in document order.
using AssetEntry = std::pair<QString, QString>;
// "add_<type>" -> step mapping.
using StepEntry = std::pair<QString, QVariantMap>;

struct AliasResolution {
    QList<AssetEntry> entries;
    QHash<QUuid, QString> aliasByAssetKey;
};

inline const QStringList topLevelKeyOrder{"draft", "assets", "tracks", "steps"};
inline const QStringList draftKeyOrder{"width", "height", "fps", "frame_duration", "duration"};
inline const QStringList trackKeyOrder{"type", "name", "z_index", "volume"};
extern const QStringList stepKeyOrder;
inline const QStringList perTrackKeyOrder{"track", "assets", "steps"};
inline constexpr int aliasPrefixLengths[] = {12, 16, 20};

// Throws SerializationError, or yaml::YamlError when the YAML library refuses the tree.
QByteArray serialize(const Draft &draft, bool readyAssetsOnly, bool canonical);

// The canonical steps of each track of the last document written with it, kept by a writer that
// writes the same draft again and again (the editor after each edit), so that a document is made
// from the texts of the tracks left as they were and writes anew only the tracks that changed. A
// track takes its text back when its clips are the very list written then (the one buffer, which
// the copy kept here holds unchanged) and everything else a step reads is as it was; in a track
// that changed, each clip equal to the one written then takes its step back.
struct StepTextCache {
    // What a step reads beyond its own clip: the layers' z indices, the assets' aliases, the
    // frame rate small gaps close at and the coordinates it is written in.
    struct Inputs {
        QHash<QString, double> zIndices;
        QHash<QUuid, QString> aliases;
        double fps = 0;
        bool legacyCoordinates = false;
        bool operator==(const Inputs &) const = default;
    };
    struct TrackSteps {
        QList<SegmentModel> segments;  // as given
        QList<SegmentModel> written;   // in timeline order, small gaps closed: one step each
        QList<QByteArray> texts;       // the step of each clip written
        QByteArray text;               // all of them
        QSet<QUuid> assetKeys;         // the assets its clips refer to
    };
    Inputs inputs;
    QHash<QUuid, TrackSteps> tracks;
};
// serialize(), canonical, taking back from `cache` the steps of the tracks that did not change and
// leaving in it those of this document; the text is the one serialize() writes.
QByteArray serialize(const Draft &draft, bool readyAssetsOnly, StepTextCache &cache);
// The same text as the pieces it is made of, in order: the head (up to and with "steps:"), then
// the steps of each track, each the very buffer `cache` keeps for a track left as it was.
QList<QByteArray> serializePieces(const Draft &draft, bool readyAssetsOnly, StepTextCache &cache);
// serialize() with the process's launch flags choosing the emitter.
QByteArray serialize(const Draft &draft, bool readyAssetsOnly = false);
// serialize() of a draft that is no longer needed: its segments are freed as their steps are
// written, so a long timeline is not held twice (segments and text) at the peak.
QByteArray serialize(Draft &&draft, bool readyAssetsOnly = false);

QString typeWord(AssetModelType type);
QString defaultTrackName(AssetModelType type);
double defaultTrackZIndex(AssetModelType type);

// The "add_track" mapping of a typed track: "name", "z_index" and "volume" only where they differ
// from the type's defaults, unless `alwaysNamed`.
QVariantMap trackMapping(const TrackRowModel &track, bool alwaysNamed);
// "$assets.<alias>" of an asset key that has an alias; the table must outlive the function.
std::function<std::optional<QString>(const std::optional<QUuid> &)> assetReference(const QHash<QUuid, QString> &aliases);

QSet<QUuid> referencedAssetKeys(const QList<SegmentModel> &segments);
// In the order of `assets`: the ready ones, and unless `readyAssetsOnly` every one a segment uses.
QList<AssetModel> assetsToSerialize(const QList<AssetModel> &assets, const QList<SegmentModel> &segments, bool readyAssetsOnly);

// ---- Aliases -------------------------------------------------------------------------------
QString sha256Hex(const QString &text);
QString normalizedAssetPath(const AssetModel &asset);
// The alias of `path` ("asset_" and 12, 16, 20 or 64 digits of its SHA-256, then "_2", "_3" ...),
// recorded in both tables.
QString hashedAlias(const QString &path, QHash<QString, QString> &pathToAlias, QHash<QString, QString> &aliasToPath);
AliasResolution resolveAssetAliases(const QList<AssetModel> &assets);
void validateUniqueAliases(const QList<AssetEntry> &entries);

// ---- Canonical emission ----------------------------------------------------------------------
QStringList orderedKeys(const QVariantMap &map, const QStringList &preferred);
// 15 significant digits, never an exponent, always a fraction: "3.0", "0.333333333333333", ".nan".
QString formatDouble(double value);
// The canonical document as UTF-8. The steps come from `produceSteps`, which hands each to the
// callback it is given in document order: a long timeline's steps are made, written and dropped
// one at a time, never all held at once.
using StepSink = std::function<void(const StepEntry &)>;
QByteArray canonicalYAML(const QVariantMap &draft, const QList<AssetEntry> &assets, const QList<QVariantMap> &tracks,
                         const std::function<void(const StepSink &)> &produceSteps);
QByteArray canonicalYAML(const QVariantMap &draft, const QList<AssetEntry> &assets, const QList<QVariantMap> &tracks,
                         const QList<StepEntry> &steps);
// The same document from the steps' texts: `produceTexts` hands over each run of written steps
// (one step's canonicalStepText() or several concatenated) with the number of steps in it.
using StepTextSink = std::function<void(const QByteArray &text, qsizetype stepCount)>;
QByteArray canonicalYAMLFromTexts(const QVariantMap &draft, const QList<AssetEntry> &assets,
                                  const QList<QVariantMap> &tracks,
                                  const std::function<void(const StepTextSink &)> &produceTexts);
// That document as its pieces: the head with "steps:" (the whole document when it has no steps),
// then each text handed over, as it was handed over.
QList<QByteArray> canonicalYAMLPieces(const QVariantMap &draft, const QList<AssetEntry> &assets,
                                     const QList<QVariantMap> &tracks,
                                     const std::function<void(const StepTextSink &)> &produceTexts);
// The pieces as one text, made in one buffer.
QByteArray joinedPieces(QList<QByteArray> pieces);
// One step as the canonical document writes it under "steps:".
QByteArray canonicalStepText(const StepEntry &entry);

// ---- Legacy emission and section reordering ------------------------------------------------
QString legacyYAML(const Draft &draft, const QVariantMap &draftMap, const QList<AssetEntry> &assets,
                   const QList<QVariantMap> &tracks, const QList<StepEntry> &steps);
QList<AssetEntry> orderAssetEntries(const QList<AssetEntry> &entries, const QStringList &order);
QString rewriteAssetsSection(const QString &text, const QList<AssetEntry> &entries);
std::optional<QString> topLevelKey(const QString &line);
QString reorderTopLevelSections(const QString &text, const QStringList &order);

// ---- Per-track texts -----------------------------------------------------------------------
struct PerTrackYAMLEntry {
    QString trackName;
    QString trackType;
    QString yaml;

    bool operator==(const PerTrackYAMLEntry &) const = default;
};
// One text per typed track, in track order; none at all when alias resolution fails.
std::optional<QList<PerTrackYAMLEntry>> perTrackEntries(const QList<TrackRowModel> &tracks, const QList<AssetModel> &assets,
                                                        bool readyAssetsOnly);
// Ascending start; starts within 1e-9 s by the upper-case id text. Stable.
void sortSegmentsByStart(QList<SegmentModel> &segments);

} // namespace YAMLSerialization

} // namespace quorvel
