#pragma once

// Which of the processor's wider vector units the pixel loops may use, each asked of it once. A
// loop built for one (with [[gnu::target]]) runs where the answer is yes; the loop built for the
// baseline runs everywhere else.
namespace quorvel::imagefilters {

// The 256-bit vector registers, whose upper halves code built for them may leave in use.
bool hasWideVectors();
// 256-bit integer and float vectors with fused products ("avx2" and "fma"); no while a
// BaselineVectorsOnly lives.
bool hasWideFusedVectors();

// While one lives, the pixel loops take their baseline path whatever the processor has: so the
// loops that run on processors without the wider units are checked on one that has them.
class BaselineVectorsOnly {
public:
    BaselineVectorsOnly();
    ~BaselineVectorsOnly();
    BaselineVectorsOnly(const BaselineVectorsOnly &) = delete;
    BaselineVectorsOnly &operator=(const BaselineVectorsOnly &) = delete;
};

} // namespace quorvel::imagefilters
