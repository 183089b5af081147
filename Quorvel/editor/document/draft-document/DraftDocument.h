#pragma once

#include "Quorvel/editor/document/draft-document/AssetInlineOperation.h"
#include "Quorvel/editor/document/draft-document/CaptionStep.h"
#include "Quorvel/editor/document/draft-document/MediaSteps.h"
#include "Quorvel/editor/document/draft-document/OverlaySteps.h"
#include "platform/foundation/YamlNode.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel {

namespace yaml {
class YamlValue;
}

// The "draft" section; consumers pick their own defaults for absent members.
struct DraftSettings {
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> fps;
    // "frame_duration": seconds per frame as FCPXML writes them, for a rate `fps` only rounds.
    std::optional<QString> frameDuration;
    std::optional<double> duration;

    bool operator==(const DraftSettings &) const = default;
};

// One entry of "assets" or "pipeline".
struct AssetDeclaration {
    QString name;     // the key exactly as written
    QString rawValue; // trimmed
    std::optional<AssetInlineOperation> inlineOperation;

    bool operator==(const AssetDeclaration &) const = default;
};

size_t qHash(const AssetDeclaration &declaration, size_t seed = 0);

// An "add_track" entry of "tracks".
struct AddTrackStep {
    QString type;
    std::optional<QString> name;
    std::optional<double> volume;
    std::optional<double> zIndex;

    static AddTrackStep decodeYaml(const yaml::YamlValue &value);
    yaml::YamlNodePtr encodeYaml() const;
    bool operator==(const AddTrackStep &) const = default;
};

// A step whose key names no kind, or whose kind failed to decode (with the reason).
struct UnknownDraftStep {
    QString command;
    std::optional<QString> error;

    bool operator==(const UnknownDraftStep &) const = default;
};

using DraftStepType = std::variant<AddVideoStep, AddAudioStep, AddImageStep, AddTextStep, AddStickerStep,
                                   AddSubtitleStep, AddCaptionStep, UnknownDraftStep>;

// "add_video" … "add_caption", or the command of an unknown step.
QString draftStepKey(const DraftStepType &step);
// The seven step keys, in kind order.
const QStringList &draftStepKeys();

struct ComposedDraftDocument;

// The project YAML document decoded into values.
struct DraftDocument {
    DraftSettings settings;
    QList<AssetDeclaration> assetDeclarations;
    QList<AssetDeclaration> pipelineDeclarations;
    QList<AddTrackStep> tracks;
    QList<DraftStepType> steps;

    // The decoding rules on a composed document; throws coding::DecodingError.
    static DraftDocument decodeYaml(const yaml::YamlValue &root);
    // UTF-8 text, quoted numbers after a colon read as numbers; throws coding::DecodingError or
    // yaml::YamlError (the text is no YAML, or it is too large, too deep or expands too far).
    static DraftDocument decodeText(const QByteArray &utf8Text);
    // The same, keeping the tree the text composed to.
    static ComposedDraftDocument decodeComposedText(const QByteArray &utf8Text);
    // The file's bytes; every failure is ExportError::yamlDecodingFailed with one line of text.
    static DraftDocument decode(const QByteArray &yamlData);

    // Declaration name → raw value, of "assets" only; a later name wins.
    QHash<QString, QString> assetPathsByName() const;
};

// A decoded document with the tree its text composed to, so that the rules that judge the text as
// written walk that tree instead of composing the text a second time.
struct ComposedDraftDocument {
    DraftDocument document;
    yaml::YamlNodePtr tree; // none: the text holds no document
};

} // namespace quorvel
