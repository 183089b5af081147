#pragma once

#include <functional>

namespace quorvel {

// Work the user watches as it happens (a player playing) holds a claim while it runs; background
// work of the same process (indexing frames for skimming) waits between its units while any claim
// is held. A lower scheduling priority alone is not enough: the background threads still take the
// cores whenever the picture threads wait on one another, and the picture threads then wait for
// them to be scheduled out, so a play that needs every core drops frames to an index no one is
// looking at. Thread-safe.
class ForegroundActivity {
public:
    class Claim {
    public:
        Claim();
        ~Claim();
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
    };

    // Returns once no claim is held, or once `leave` answers true (looked at every few tens of
    // milliseconds, so that a cancelled background run ends soon).
    static void waitWhileActive(const std::function<bool()> &leave);
    // Whether a claim is held now: background work already under way leaves its unit on the way.
    static bool isActive();
};

} // namespace quorvel
