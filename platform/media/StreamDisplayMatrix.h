#pragma once

struct AVStream;

namespace quorvel {

// The rotation a video track's display matrix asks for, as the matrix [a b; c d] that turns the
// stored picture into the shown one (a pure rotation: a == d, c == -b). The identity when the
// track carries no matrix or an unusable one.
struct DisplayRotation {
    double degrees = 0;  // counter-clockwise, as FFmpeg reports it
    double a = 1, b = 0, c = 0, d = 1;
};

DisplayRotation displayRotation(const AVStream *stream);

} // namespace quorvel
