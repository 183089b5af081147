#include "shared/config/SelfTestEntry.h"

#include <cstdio>

namespace quorvel::SelfTestEntry {

namespace {

// Constant-initialised, so a registration made while the program starts is never undone by the
// dynamic initialisation of this file.
constinit Runner registeredRunner = nullptr;

} // namespace

void registerRunner(Runner runner)
{
    registeredRunner = runner;
}

int run(int argc, char **argv)
{
    if (!registeredRunner) {
        std::fprintf(stderr, "This program has no self-test harness\n");
        return 1;
    }
    return registeredRunner(argc, argv);
}

} // namespace quorvel::SelfTestEntry
