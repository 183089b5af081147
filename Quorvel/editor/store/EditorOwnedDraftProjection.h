#pragma once

#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"
#include "shared/workspace/YAMLOrderMetadata.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The store's view of the project's draft: the identity of the project's draft (id, name, times
// and the YAML order kept with it) and the fields the editor owns (size, frame rate, the
// timeline's end and the tracks). The project view model folds it into the project's draft when
// it syncs, saves, or builds the draft agent YAML is applied to; the store turns it into the
// draft it writes as YAML.
struct EditorOwnedDraftProjection {
    QUuid id;
    QString name;
    QDateTime createdAt;
    QDateTime modifiedAt;
    qint64 width = 0;
    qint64 height = 0;
    qint64 fps = 0;
    double duration = 0; // seconds: the end of the store's timeline
    QList<TrackRowModel> tracks;
    std::optional<YAMLOrderMetadata> yamlOrder;
    // The project draft's frame duration ("1001/30000s") while the store's frame rate is still the
    // project's: the rate a whole `fps` only rounds, which an export back to Final Cut cuts on.
    std::optional<QString> frameDuration;

    // The projection as a whole draft over `assets`, never with a thumbnail: the project keeps its own.
    Draft toDraft(const QList<AssetModel> &assets) const;

    bool operator==(const EditorOwnedDraftProjection &) const = default;
};

} // namespace quorvel
