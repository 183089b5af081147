/*
 * Empties the hook by assigning a default-constructed one over it and putting the token back, so a
 * closure added later is emptied too.
 */
#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"

namespace quorvel {

void TrackRowInspectorTestingHook::clearClosures()
{
    const std::optional<QUuid> token = installationToken;
    *this = TrackRowInspectorTestingHook();
    installationToken = token;
}

void TrackRowInspectorTestingHook::uninstall(const QUuid &token)
{
    if (!installationToken || *installationToken != token)
        return;
    clearClosures();
}

} // namespace quorvel
