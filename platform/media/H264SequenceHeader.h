#pragma once

#include <QByteArray>

#include <optional>

namespace quorvel {

// What an H.264 sequence parameter set says of the pictures that follow it: their size after
// cropping, their sample aspect and the colour fields of its video usability information (codes
// of ITU-T H.273, 2 where it says nothing).
struct H264SequenceHeader {
    int width = 0;
    int height = 0;
    int sampleAspectNum = 0; // 0 when it gives none
    int sampleAspectDen = 1;
    bool signalTypePresent = false;
    bool fullRange = false;
    bool colourDescriptionPresent = false;
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;

    // The set from its NAL unit (header byte included, emulation prevention bytes still in);
    // none for a unit that is no sequence parameter set or ends early.
    static std::optional<H264SequenceHeader> parse(const QByteArray &unit);
};

} // namespace quorvel
