#pragma once

// Length-prefixed frames (4-byte big-endian length, then the payload) over a blocking
// descriptor, with nothing but the system calls: the bare baseline of the benchmarks.

#include <cstddef>
#include <string>

namespace quorvel::bench {

bool writeAll(int descriptor, const char *bytes, std::size_t size);
bool writeAll(int descriptor, const std::string &bytes);
// Reads one whole frame, prefix included, into `frame`; false at end of stream or on an error.
bool readFrame(int descriptor, std::string &frame);
// The prefix and the payload of one frame.
std::string framed(const std::string &payload);

} // namespace quorvel::bench
