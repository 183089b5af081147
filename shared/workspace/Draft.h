#pragma once

#include "shared/timeline-model/TimelineModel.h"
#include "platform/foundation/CodecDeclaration.h"
#include "shared/workspace/YAMLOrderMetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The editable video of a project: canvas size, frame rate, duration and timeline, the order its
// project YAML was written in, and an optional thumbnail. A value compared and hashed by value.
struct Draft {
    QUuid id;
    QString name;
    QDateTime createdAt;
    QDateTime modifiedAt;
    qint64 width = 0;
    qint64 height = 0;
    qint64 fps = 0;
    // Seconds per frame as FCPXML writes them ("1001/30000s") for a rate that is no whole number
    // of frames a second; `fps` is then that rate rounded. Cuts stay on this grid when the draft
    // goes back to Final Cut.
    std::optional<QString> frameDuration;
    double duration = 0;
    TimelineModel timeline;
    std::optional<YAMLOrderMetadata> yamlOrder;
    std::optional<QByteArray> thumbnailData;

    // `name`, or "Untitled Draft" when it is empty.
    QString displayName() const;
    // `modifiedAt` in the user's locale and time zone: medium date, short time.
    QString formattedModifiedDate() const;
    // "m:ss" of the whole seconds (75.9 -> "1:15", 3600 -> "60:00"); "0:00" for a duration that
    // is not finite or does not fit.
    QString formattedDuration() const;

    // Stamps an edit made at `now` as `modifiedAt`, or a millisecond after the last edit when
    // `now` is not later: the editor tells one version of a draft from the next by this time, to
    // the millisecond, and two edits within one millisecond are still two versions.
    void markEdited(const QDateTime &now);

    bool operator==(const Draft &) const = default;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("name", name);
        c.required("createdAt", createdAt);
        c.required("modifiedAt", modifiedAt);
        c.required("width", width);
        c.required("height", height);
        c.required("fps", fps);
        c.required("duration", duration);
        c.required("timeline", timeline);
        c.optional("yamlOrder", yamlOrder);
        c.optional("thumbnailData", thumbnailData);
        c.optional("frameDuration", frameDuration);
    }
};

size_t qHash(const Draft &draft, size_t seed = 0);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::Draft)
