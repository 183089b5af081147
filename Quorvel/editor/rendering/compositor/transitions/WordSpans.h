#pragma once

#include <cstdint>

// Steps of PremultipliedPictures.h over a span of words at once, for the passes that draw a row a
// span at a time: eight words a step in 256-bit vectors where the processor has them
// (VectorUnits.h), the same words as the one-word steps, to the bit.
namespace quorvel::premultiplied {

// mixedWords(0, word, weight) of each of `count` words, in place.
void fadeWords(std::uint32_t *words, int count, int weight);
// wordOver(top[i], bottom[i]) of each of `count` pairs, into `out`.
void wordsOver(const std::uint32_t *top, const std::uint32_t *bottom, int count, std::uint32_t *out);

} // namespace quorvel::premultiplied
