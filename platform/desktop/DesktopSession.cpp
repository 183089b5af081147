/*
 * Fetches the desktop session object by module name, leaving the loading to loadModuleInterface.
 */
#include "platform/desktop/DesktopSession.h"

#include "platform/foundation/LoadableModule.h"

namespace quorvel {

const DesktopSession &DesktopSession::module()
{
    return loadModuleInterface<DesktopSession>("desktop-session", "quorvel_desktop_session");
}

} // namespace quorvel
