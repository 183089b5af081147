/*
 * Tells the pixel loops which vector paths may run, from the processor's features and a count of
 * living BaselineVectorsOnly objects.
 */
#include "platform/imagefilters/VectorUnits.h"

#include <atomic>

namespace quorvel::imagefilters {

namespace {
// A count, not a flag: when one of two living objects goes (2 to 1), the baseline path stays in
// force.
std::atomic<int> baselineOnly{0};
} // namespace

bool hasWideVectors()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = __builtin_cpu_supports("avx");
    return wide;
#else
    return false;
#endif
}

bool hasWideFusedVectors()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide && baselineOnly.load(std::memory_order_relaxed) == 0;
#else
    return false;
#endif
}

BaselineVectorsOnly::BaselineVectorsOnly() { baselineOnly.fetch_add(1); }

BaselineVectorsOnly::~BaselineVectorsOnly() { baselineOnly.fetch_sub(1); }

} // namespace quorvel::imagefilters
