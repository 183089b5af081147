#pragma once

#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

namespace quorvel::testing {

// Our own DTDs, found where an installed agent finds them (its resources), with neither a DTD
// folder of the user's nor a Final Cut application answering first.
struct OwnDTDs {
    ScopedEnvironment resources{"QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(sourceDir()) + "/resources/final-cut-agent"};
    ScopedEnvironment dtdFolder{"QUORVEL_FCPXML_DTD_DIR", std::nullopt};
    ScopedEnvironment application{"FCP_APP_PATH", std::nullopt};
};

} // namespace quorvel::testing
