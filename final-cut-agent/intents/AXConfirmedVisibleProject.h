#pragma once

// The project Final Cut Pro shows in its window, read through Accessibility and accepted only
// when the bound library on disk confirms it: exactly one event (outside the trash) holds a
// project of exactly that title.

#include "shared/protocol/FCPContextRequests.h"

#include <optional>

namespace quorvel {

class QuorvelFCPBrokerAXProbeCoordinator;

// Blocks the calling thread until the probe answers; never throws. The probe runs on the
// coordinator's own queue, which joins a probe already running.
std::optional<FCPSensorProjectIdentity> axConfirmedVisibleProject(const QString &libraryPath,
                                                                  const QString &libraryName,
                                                                  QuorvelFCPBrokerAXProbeCoordinator &coordinator);

} // namespace quorvel
