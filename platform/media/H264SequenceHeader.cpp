/*
 * Reads the picture size, sample aspect and colour codes out of an H.264 sequence parameter set.
 * parse() checks the unit type, strips the emulation prevention bytes and runs readSequence(),
 * which goes on to readUsability() where the set carries that part. Fields have no offsets and
 * many vary in length, so each must be consumed in stream order even when its value is dropped.
 * Running out of bits or meeting a value out of range throws EndOfUnit, which parse() turns into
 * no result.
 */
#include "platform/media/H264SequenceHeader.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace quorvel {

namespace {

struct EndOfUnit {};

// Bits of a unit whose emulation prevention bytes are already taken out; reading past its end
// throws EndOfUnit.
class BitReader {
public:
    explicit BitReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    unsigned bit()
    {
        if (m_position >= qsizetype(m_bytes.size()) * 8)
            throw EndOfUnit{};
        // Most significant bit first: position 10 is in byte 1, shifted down by 5.
        const unsigned value = (std::uint8_t(m_bytes.at(m_position / 8)) >> (7 - m_position % 8)) & 1;
        ++m_position;
        return value;
    }

    unsigned bits(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }

    // Exp-Golomb codes of at most 32 bits: a longer one is no valid set.
    unsigned ue()
    {
        // Counts the zeros before the first 1; that many bits follow it. 00101 has two zeros and
        // then 01, so it gives 3 + 1 = 4. The limit of 31 keeps the shift below within 32 bits.
        int zeros = 0;
        while (bit() == 0)
            if (++zeros > 31)
                throw EndOfUnit{};
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + bits(zeros);
    }

    int se()
    {
        // Codes 0, 1, 2, 3, 4 stand for 0, 1, -1, 2, -2. The largest code ue() returns is 2^32 -
        // 2, so either half fits an int.
        const unsigned code = ue();
        return (code & 1) ? int((code + 1) / 2) : -int(code / 2);
    }

private:
    QByteArray m_bytes;
    qsizetype m_position = 0;
};

QByteArray withoutEmulationPrevention(const QByteArray &unit)
{
    QByteArray bytes;
    bytes.reserve(unit.size());
    int zeros = 0;
    for (const char c : unit) {
        // A 3 after two zeros was put in by the encoder: 00 00 03 01 becomes 00 00 01. The count
        // restarts, so the next 3 is dropped only after two fresh zeros.
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        bytes.append(c);
    }
    return bytes;
}

void skipScalingList(BitReader &reader, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        // Each value is coded as a difference from the last one. Once next is 0 the rest of the
        // list repeats the last value and no more differences are in the stream, so none may be
        // read.
        if (next != 0)
            next = (last + reader.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Profiles whose sets carry the chroma format, bit depths and scaling lists. For another profile
// those fields are absent, and reading them would misplace all that follows.
bool hasChromaFormat(unsigned profile)
{
    constexpr std::array<unsigned, 13> profiles{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    for (const unsigned p : profiles)
        if (p == profile)
            return true;
    return false;
}

// The sample aspects an aspect_ratio_idc names (1 to 16).
constexpr std::array<std::array<int, 2>, 17> namedAspects{{{0, 1},
                                                          {1, 1},
                                                          {12, 11},
                                                          {10, 11},
                                                          {16, 11},
                                                          {40, 33},
                                                          {24, 11},
                                                          {20, 11},
                                                          {32, 11},
                                                          {80, 33},
                                                          {18, 11},
                                                          {15, 11},
                                                          {64, 33},
                                                          {160, 99},
                                                          {4, 3},
                                                          {3, 2},
                                                          {2, 1}}};

void readUsability(BitReader &reader, H264SequenceHeader &header)
{
    if (reader.bit()) { // aspect_ratio_info_present_flag
        const unsigned idc = reader.bits(8);
        // 255 means the aspect is spelled out as two 16-bit numbers. A code from 17 to 254 is in
        // no table and leaves the header's default, no aspect.
        if (idc == 255) {
            header.sampleAspectNum = int(reader.bits(16));
            header.sampleAspectDen = int(reader.bits(16));
        } else if (idc < namedAspects.size()) {
            header.sampleAspectNum = namedAspects[idc][0];
            header.sampleAspectDen = namedAspects[idc][1];
        }
    }
    if (reader.bit()) // overscan_info_present_flag
        reader.bit();
    header.signalTypePresent = reader.bit();
    // The range bit and the colour codes are in the stream only when this flag is set; otherwise
    // the defaults stay. Nothing after them is wanted, so reading ends here either way.
    if (!header.signalTypePresent)
        return;
    reader.bits(3); // video_format
    header.fullRange = reader.bit();
    header.colourDescriptionPresent = reader.bit();
    if (header.colourDescriptionPresent) {
        header.primaries = int(reader.bits(8));
        header.transfer = int(reader.bits(8));
        header.matrix = int(reader.bits(8));
    }
}

void readSequence(BitReader &reader, H264SequenceHeader &header)
{
    const unsigned profile = reader.bits(8);
    reader.bits(16); // constraint flags, level
    reader.ue();     // seq_parameter_set_id
    // 4:2:0, which the standard implies for profiles that do not code the format.
    unsigned chromaFormat = 1;
    bool separatePlanes = false;
    if (hasChromaFormat(profile)) {
        chromaFormat = reader.ue();
        if (chromaFormat == 3)
            separatePlanes = reader.bit();
        reader.ue(); // bit depths
        reader.ue();
        reader.bit();       // qpprime_y_zero_transform_bypass_flag
        if (reader.bit()) { // seq_scaling_matrix_present_flag
            // 4:4:4 has twelve lists, the other formats eight; the first six hold 16 values and
            // the rest 64.
            for (int i = 0; i < (chromaFormat == 3 ? 12 : 8); ++i)
                if (reader.bit())
                    skipScalingList(reader, i < 6 ? 16 : 64);
        }
    }
    reader.ue(); // log2_max_frame_num_minus4
    // Type 2 has no fields of its own, so it needs no branch.
    const unsigned orderType = reader.ue();
    if (orderType == 0) {
        reader.ue();
    } else if (orderType == 1) {
        reader.bit();
        reader.se();
        reader.se();
        const unsigned cycle = reader.ue();
        if (cycle > 255)
            throw EndOfUnit{};
        for (unsigned i = 0; i < cycle; ++i)
            reader.se();
    }
    reader.ue(); // max_num_ref_frames
    reader.bit();
    const unsigned widthInBlocks = reader.ue() + 1;
    const unsigned heightInUnits = reader.ue() + 1;
    const unsigned framesOnly = reader.bit();
    if (!framesOnly)
        reader.bit();
    reader.bit(); // direct_8x8_inference_flag
    // At most 16384 pixels across and as many down, doubled for field coding, so the products
    // below fit an int.
    if (widthInBlocks > 1024 || heightInUnits > 1024)
        throw EndOfUnit{};
    // Without framesOnly the height counts units of one field, half the frame: 34 units make 34 *
    // 16 * 2 = 1088 rows.
    const int fieldFactor = framesOnly ? 1 : 2;
    header.width = int(widthInBlocks * 16);
    header.height = int(heightInUnits * 16) * fieldFactor;
    if (reader.bit()) { // frame_cropping_flag
        const bool subsampled = chromaFormat != 0 && !separatePlanes;
        // Crops are counted in chroma samples, and in field rows when fields are allowed. A 4:2:0
        // frame of 68 units is 1088 rows high; a bottom crop of 4 takes off 4 * 2 and leaves 1080.
        const int unitX = subsampled && chromaFormat != 3 ? 2 : 1;
        const int unitY = (subsampled && chromaFormat == 1 ? 2 : 1) * fieldFactor;
        const unsigned left = reader.ue(), right = reader.ue(), top = reader.ue(), bottom = reader.ue();
        header.width -= int(left + right) * unitX;
        header.height -= int(top + bottom) * unitY;
        if (header.width <= 0 || header.height <= 0 || left + right > 4096 || top + bottom > 4096)
            throw EndOfUnit{};
    }
    if (reader.bit()) // vui_parameters_present_flag
        readUsability(reader, header);
}

} // namespace

std::optional<H264SequenceHeader> H264SequenceHeader::parse(const QByteArray &unit)
{
    // The low five bits of the header byte are the unit type; 7 is a sequence parameter set.
    if (unit.isEmpty() || (unit.at(0) & 0x1f) != 7)
        return std::nullopt;
    BitReader reader(withoutEmulationPrevention(unit.mid(1)));
    H264SequenceHeader header;
    try {
        readSequence(reader, header);
    } catch (const EndOfUnit &) {
        // What was filled so far is dropped whole: a set cut short in its usability part gives no
        // size either.
        return std::nullopt;
    }
    return header;
}

} // namespace quorvel
