/*
 * Gives a draft its display texts, its edit stamp and a hash that agrees with its memberwise
 * equality, and defines its JSON codec.
 */
#include "shared/workspace/Draft.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/LocaleDateText.h"

#include <cmath>

namespace quorvel {

QString Draft::displayName() const
{
    return name.isEmpty() ? QStringLiteral("Untitled Draft") : name;
}

void Draft::markEdited(const QDateTime &now)
{
    // With a last edit at .500, a `now` of .500 or .400 gives .501, and a `now` of .700 gives
    // .700. An invalid `modifiedAt` simply takes `now`.
    const QDateTime next = modifiedAt.isValid() ? modifiedAt.addMSecs(1) : now;
    modifiedAt = now >= next ? now : next;
}

QString Draft::formattedModifiedDate() const
{
    return mediumDateShortTimeText(modifiedAt);
}

QString Draft::formattedDuration() const
{
    // Truncated toward zero, and the remainder keeps the sign of the seconds as C's "%d:%02d"
    // prints it (-75.9 gives -1:-15); a value beyond 64 bits (or not a number) has no defined text.
    if (!std::isfinite(duration) || std::fabs(duration) >= 9.2e18)
        return QStringLiteral("0:00");
    // The limit above lies just under 2^63 (about 9.22e18), which keeps this cast defined.
    const qint64 seconds = static_cast<qint64>(duration);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

size_t qHash(const Draft &draft, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, draft.id);
    seed = combine(seed, draft.name);
    seed = combine(seed, draft.createdAt);
    seed = combine(seed, draft.modifiedAt);
    seed = combine(seed, draft.width);
    seed = combine(seed, draft.height);
    seed = combine(seed, draft.fps);
    // -0.0 and 0.0 compare equal, so both are hashed as 0.0; equal drafts must have equal hashes.
    seed = combine(seed, draft.duration == 0 ? 0.0 : draft.duration);
    seed = combine(seed, qHash(draft.timeline));
    seed = draft.yamlOrder ? combine(seed, qHash(*draft.yamlOrder)) : combine(seed, 0);
    seed = draft.thumbnailData ? combine(seed, *draft.thumbnailData) : combine(seed, 0);
    seed = draft.frameDuration ? combine(seed, *draft.frameDuration) : combine(seed, 0);
    return seed;
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::Draft)
