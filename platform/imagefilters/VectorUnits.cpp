#include "platform/imagefilters/VectorUnits.h"

namespace quorvel::imagefilters {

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
    return wide;
#else
    return false;
#endif
}

} // namespace quorvel::imagefilters
