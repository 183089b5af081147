#pragma once

// Length-prefixed frames (4-byte big-endian length, then the payload) over a blocking stream
// socket, with bare system calls and no Qt: the baselines of the benchmarks measure the socket
// alone, so these stay free of the foundation's libraries (which would load Qt into the
// trivial child). A frame is read with MSG_WAITALL and sent in one call; anything short, an
// interruption included, ends the exchange.

#include <string>

namespace quorvel::bench {

// Reads one whole frame, prefix included, into `frame`; false at end of stream or on an error.
bool readFrame(int socket, std::string &frame);
// Sends bytes that are already framed; false when the socket took fewer than all of them.
bool sendFrame(int socket, const std::string &frame);
// The prefix and the payload of one frame.
std::string framed(const std::string &payload);
// The agent's health reply ({"ok":true,"accessibilityTrusted":false} as the reply's one data
// value) to the call whose payload this is, framed; empty for any other message, such as the
// hello, which needs no answer.
std::string healthReplyFrame(const std::string &payload);

} // namespace quorvel::bench
