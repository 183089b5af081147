#pragma once

namespace quorvel {

// The edge of a segment that a trim or speed drag moves.
enum class TimelineTrimEdge { left, right };

} // namespace quorvel
