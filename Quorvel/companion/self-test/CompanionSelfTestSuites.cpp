/*
 * Expands the generated suite list into name-to-function lookup entries.
 */
#include "Quorvel/companion/self-test/CompanionSelfTestSuites.h"

namespace quorvel::CompanionSelfTestSuites {

SelfTestEntry::SuiteLookup table()
{
    // Key and function come from one macro argument, so they match.
    return SelfTestEntry::lookupAmong({
#define QUORVEL_SELF_TEST_SUITE(suite) {QStringLiteral(#suite), suite},
#include "SelfTestSuiteList.inc"
#undef QUORVEL_SELF_TEST_SUITE
    });
}

} // namespace quorvel::CompanionSelfTestSuites
