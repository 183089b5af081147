/*
 * Recognises a bare help question and answers it in the local encoding.
 */
#include "platform/foundation/UsageRequest.h"

#include <cstdio>
#include <cstring>

namespace quorvel::UsageRequest {

bool asksOnlyForUsage(int argc, char **argv)
{
    // argc includes the program name, so `tool --help x` gives 3 and is not matched.
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

int printUsage(const QString &usage)
{
    const QByteArray bytes = (usage.endsWith(u'\n') ? usage : usage + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace quorvel::UsageRequest
