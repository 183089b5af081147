#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::ImageRendererExport {

// Turns a drawn frame (Qt's ARGB32 in the machine's byte order, premultiplied) into a BT.709
// 4:2:0 picture at TV range, the picture ffmpeg's scale filter makes of it under the command
// line's bicubic default ("out_color_matrix=bt709:out_range=tv"): the colours as it converts
// them, each chroma sample the mean of a pair of pixels filtered down the rows by its bicubic
// kernel, within a level of its result. It makes that picture in well under half of swscale's
// time, and it runs once per frame of every export. The alpha is dropped, which leaves a
// premultiplied pixel as drawn over black.
class StreamedFrameConverter {
public:
    StreamedFrameConverter(int width, int height);

    // Fills `luma` (width × height), `blue` and `red` (each ⌈width/2⌉ × ⌈height/2⌉), rows packed
    // one after another, from `pixels`, whose rows are `stride` bytes apart.
    void convert(const std::uint32_t *pixels, std::size_t stride, std::uint8_t *luma, std::uint8_t *blue, std::uint8_t *red);

private:
    int m_width;
    int m_height;
    int m_chromaWidth;
    // The chroma of the last rows read, before the filter down the rows: a ring of as many rows
    // as the filter reaches, indexed by the row modulo its size.
    std::vector<float> m_blueRows;
    std::vector<float> m_redRows;
    std::vector<float> m_sum;
};

} // namespace quorvel::ImageRendererExport
