#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// The font files FFmpeg's drawtext filter would open for titles, looked up once per export.
// Without a font file, drawtext loads fontconfig's whole configuration again for every filter it
// makes (twice per title); given the file the same lookup chooses, it draws the same glyphs
// without asking fontconfig at all. Not thread-safe: resolve every title's file before drawing.
class DrawtextFonts {
public:
    DrawtextFonts();
    ~DrawtextFonts();
    DrawtextFonts(const DrawtextFonts &) = delete;
    DrawtextFonts &operator=(const DrawtextFonts &) = delete;

    // The file drawtext would choose for `family` ("Sans", its default, when none) at a font size
    // of `size`, when that choice is the first face of its file (the face drawtext takes from a
    // named file); none when it is another face or nothing matches, for drawtext to look up itself.
    std::optional<QString> fileFor(const std::optional<QString> &family, double size);

private:
    struct Configuration;
    std::unique_ptr<Configuration> m_configuration;
    QHash<QString, std::optional<QString>> m_files;
};

} // namespace quorvel
