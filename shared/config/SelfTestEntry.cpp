#include "shared/config/SelfTestEntry.h"

#include <cstdio>
#include <map>

namespace quorvel::SelfTestEntry {

namespace {

// Constant-initialised, so a registration made while the program starts is never undone by the
// dynamic initialisation of this file.
constinit Runner registeredRunner = nullptr;

// Made on first use, so a part that registers while the program starts finds it in place.
std::vector<SuiteLookup> &registeredSuites()
{
    static std::vector<SuiteLookup> suites;
    return suites;
}

} // namespace

SuiteLookup lookupAmong(std::vector<std::pair<QString, Suite>> suites)
{
    std::map<QString, Suite> table(suites.begin(), suites.end());
    return [table = std::move(table)](const QString &suiteName) -> std::optional<std::vector<TestCase>> {
        const auto suite = table.find(suiteName);
        if (suite == table.end())
            return std::nullopt;
        return suite->second();
    };
}

void registerRunner(Runner runner)
{
    registeredRunner = runner;
}

void registerSuites(SuiteLookup suites)
{
    registeredSuites().push_back(std::move(suites));
}

std::optional<std::vector<TestCase>> casesOf(const QString &suiteName)
{
    for (const SuiteLookup &suites : registeredSuites()) {
        if (auto cases = suites(suiteName))
            return cases;
    }
    return std::nullopt;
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
