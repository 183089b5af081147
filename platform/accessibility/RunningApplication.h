#pragma once

#include <QString>

#include <vector>

namespace quorvel {

// One running application as the workspace lists it. On Linux only the Final Cut stand-in
// publishes a bundle identifier, so it is the one application listed.
struct RunningApplication {
    qint64 processIdentifier = 0;
    QString bundleIdentifier;
    QString localizedName;

    bool operator==(const RunningApplication &) const = default;

    // The stand-in named in its state file, when that file exists, reads as a state document
    // and names a process that is still alive. A missing, broken or stale file lists nothing.
    static std::vector<RunningApplication> all();
};

} // namespace quorvel
