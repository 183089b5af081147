#pragma once

// Internal to the OpenCode client's sources: the part of a client that its open streams share.

#include "shared/opencode/OpenCodeClient.h"

#include "shared/config/NetworkSupport.h"

namespace quorvel {

struct OpenCodeClient::StreamShared {
    // Carries the event stream and the prompt; each request sets its own timeout.
    OwnedNetwork network;
    qint64 activeStreamCount = 0;
};

std::shared_ptr<OpenCodeClient::StreamShared> makeStreamShared();

} // namespace quorvel
