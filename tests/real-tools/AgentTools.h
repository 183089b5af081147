#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>

namespace quorvel::testing {

// Absolute path of a coding agent's real command line ("claude", "opencode") as scripts/deps
// installs it into the checkout's tools folder, or an empty text when it is not installed there.
inline QString agentToolPath(const QString &name)
{
    const QString path = sourceDir() + QStringLiteral("/.tools/agents/bin/") + name;
    return QFileInfo(path).isExecutable() ? path : QString();
}

} // namespace quorvel::testing
