#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct AssetModel;
struct SegmentModel;
struct TrackRowModel;

// How an exported clip is labelled: its name and roles for the person in Final Cut, its
// "com.quorvel." metadata and identity note for a program reading the document.
namespace FCPXMLSemanticPlanning {

// The eight "com.quorvel." pairs, conditional ones left out; callers append their own behind.
QList<FCPXMLSemanticPlan::MetadataPair> segmentMetadata(const SegmentModel &segment, const TrackRowModel &track,
                                                        const AssetModel *asset);
// "Quorvel segment_id=<ID> type=<type> track=<name> z_index=<z>".
QString segmentNote(const SegmentModel &segment, const TrackRowModel &track);
// Trimmed; empty gives the fallback; 49 characters or more are cut to 45 and "...".
QString displayName(const QString &candidate, const QString &fallback);
// Letters, marks, numbers, "_" and "-" stay, anything else becomes "_"; outer "_" and "-"
// trimmed; "main" when nothing is left.
QString roleSafeName(const QString &trackName);
std::optional<QString> videoRole(const SegmentModel &segment, const TrackRowModel &track);
// The Final Cut audio role a track name spells as FCPXML writes one: a built-in main role
// ("dialogue", "music", "effects") alone or with a subrole ("effects.foley", made role-safe);
// none for any other name. The import names its audio tracks so, and they export as the role.
std::optional<QString> finalCutAudioRole(const QString &trackName);
// Of an audio segment: the Final Cut audio role its track's name spells, else "dialogue." and
// the role-safe name. Of a video segment: the role of its own sound it keeps, when that is one of
// Final Cut's built-in roles or their subroles ("dialogue.D-1"), as it is written.
std::optional<QString> audioRole(const SegmentModel &segment, const TrackRowModel &track);
std::optional<QString> role(const SegmentModel &segment, const TrackRowModel &track);
// "Quorvel <name> Captions" with "." and "?" turned into spaces; "Quorvel Captions" for none.
QString captionRoleName(const QString &trackName);
// The caption role name, "?captionFormat=ITT." and the caption's language ("en" when unknown).
QString captionRole(const SegmentModel &segment, const TrackRowModel &track);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
