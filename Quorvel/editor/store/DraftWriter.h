#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLText.h"
#include "Quorvel/editor/store/EditorOwnedDraftProjection.h"
#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "Quorvel/editor/store/timeline-rules/TrackRowMemo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;
namespace YAMLSerialization {
struct StepTextCache;
}

// The store's state as the project's draft and as its YAML text, which the history and the
// autosave are made of. The text made last is kept with what it was made from: the same again is
// the same text, made once. Owned by the store.
class DraftWriter {
public:
    explicit DraftWriter(const EditorStore &store) : m_store(store) {}

    // The editor's own fields of the project's draft, with the draft's identity.
    EditorOwnedDraftProjection makeDraftProjection() const;
    // The projection as a whole draft over the store's assets; it is what the YAML is made from.
    Draft makeDraft() const;
    std::optional<QByteArray> generateYAMLData() const;
    // The project YAML as the pieces it is written in, the pieces of the tracks left as they were
    // shared with the text made last. Bytes that are not UTF-8 count as a failed generation.
    std::optional<YAMLText> generateYAML() const;
    // generateYAML() as one string.
    std::optional<QString> generateYAMLText() const;
    std::optional<EditorSnapshot> captureSnapshot() const;
    // The current state with an already generated YAML text.
    EditorSnapshot snapshotWithYAML(const YAMLText &yaml) const;

private:
    std::optional<QString> frameDurationAtStoreRate(const std::optional<Project> &project) const;
    std::optional<QList<QByteArray>> generateYAMLPieces(bool canonical) const;
    // What the project YAML is made from (the clips, the assets, the draft's size and rate, the
    // canonical and coordinate switches), with the text made from them last.
    struct GeneratedYAML {
        QList<TrackRowModel> tracks;
        QList<AssetModel> assets;
        qint64 width = 0;
        qint64 height = 0;
        qint64 fps = 0;
        std::optional<YAMLOrderMetadata> yamlOrder;
        std::optional<QString> frameDuration;
        bool canonical = false;
        bool legacyCoordinates = false;
        YAMLText text;
        bool isMadeFrom(const GeneratedYAML &inputs) const;
    };

    const EditorStore &m_store;
    mutable std::optional<GeneratedYAML> m_generatedYAML;
    mutable std::shared_ptr<YAMLSerialization::StepTextCache> m_stepTexts;
    // Where each row ends, worked out again only for the rows an edit replaced: every edit makes a
    // projection, and a long timeline's other rows are as they were.
    mutable TrackRowMemo m_rowEnds;
};

} // namespace quorvel
