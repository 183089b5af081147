/*
 * Turns a font request into a font file on this machine through fontconfig, then measures one line
 * of styled text glyph by glyph with FreeType. Both public methods choose through matchFont, so
 * reported names and measured widths come from the same selection. measureLine carries one pen
 * position across the fragments and closes its library and faces before it returns. A failed
 * lookup or open does not throw here: it yields an empty name list or metrics without that part.
 */
#include "final-cut-agent/fcpxml/module/FreeTypeTextMeasurer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace quorvel {

namespace {

struct MatchedFont {
    QByteArray file;
    int index = 0;
    QStringList names;
};

// Releases the pattern on every way out of matchFont, the early returns included.
struct PatternFree {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

void initialiseFontconfig()
{
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
}

void appendStrings(FcPattern *pattern, const char *object, QStringList &out)
{
    // The pointer refers to storage owned by the pattern, so the text is copied and not freed
    // here. An object without values adds nothing.
    FcChar8 *value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i)
        out << QString::fromUtf8(reinterpret_cast<const char *>(value));
}

std::optional<MatchedFont> matchFont(const QString &family, bool bold, bool italic)
{
    initialiseFontconfig();
    Pattern request(FcPatternCreate());
    const QByteArray familyBytes = family.toUtf8();
    FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(familyBytes.constData()));
    FcPatternAddInteger(request.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(request.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must precede the match: the first applies the configuration's rules, such
    // as family aliases, and the second fills in properties still unset.
    FcConfigSubstitute(nullptr, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, request.get(), &result));
    if (!match)
        return std::nullopt;
    MatchedFont font;
    FcChar8 *file = nullptr;
    // FreeType needs a file to open, so a match without one counts as no match.
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    font.file = reinterpret_cast<const char *>(file);
    // Selects the face inside a collection file; when the pattern has no index, the default 0
    // stays.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &font.index);
    appendStrings(match.get(), FC_FAMILY, font.names);
    appendStrings(match.get(), FC_FULLNAME, font.names);
    appendStrings(match.get(), FC_POSTSCRIPT_NAME, font.names);
    return font;
}

struct LibraryFree {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceFree {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

} // namespace

QStringList FreeTypeTextMeasurer::fontNames(const QString &family, bool bold, bool italic) const
{
    const std::optional<MatchedFont> font = matchFont(family, bold, italic);
    return font ? font->names : QStringList();
}

TextMeasurer::LineMetrics FreeTypeTextMeasurer::measureLine(const std::vector<Fragment> &fragments) const
{
    LineMetrics metrics;
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        return metrics;
    // Declared outside the loop so that each face, which lives for one pass, is released before
    // its library.
    const std::unique_ptr<FT_LibraryRec_, LibraryFree> library(rawLibrary);
    double pen = 0;
    std::optional<InkBounds> ink;
    for (const Fragment &fragment : fragments) {
        const std::optional<MatchedFont> font = matchFont(fragment.family, fragment.bold, fragment.italic);
        FT_Face rawFace = nullptr;
        // A fragment whose font cannot be opened adds neither width nor height, and the next one
        // starts at the same pen position.
        if (!font || FT_New_Face(library.get(), font->file.constData(), font->index, &rawFace) != 0)
            continue;
        const std::unique_ptr<FT_FaceRec_, FaceFree> face(rawFace);
        // One point is one pixel, as on the canvas the layout engine draws for.
        FT_Set_Char_Size(face.get(), 0, FT_F26Dot6(std::lround(fragment.size * 64)), 72, 72);
        // FreeType gives 26.6 fixed-point values with a negative descender. For ascender 768,
        // descender -192 and height 1024 this gives ascent 12, descent 3 and leading 16 - 12 - 3 =
        // 1. The line keeps the largest of each over its fragments.
        const FT_Size_Metrics &size = face->size->metrics;
        const double ascent = size.ascender / 64.0;
        const double descent = -size.descender / 64.0;
        metrics.ascent = std::max(metrics.ascent, ascent);
        metrics.descent = std::max(metrics.descent, descent);
        metrics.leading = std::max(metrics.leading, std::max(0.0, size.height / 64.0 - ascent - descent));
        // Starts again with each fragment, because glyph indices mean something only within their
        // own face; no pair kerning crosses a fragment border.
        FT_UInt previous = 0;
        for (const uint character : fragment.text.toUcs4()) {
            const FT_UInt glyph = FT_Get_Char_Index(face.get(), character);
            if (previous && glyph && FT_HAS_KERNING(face.get())) {
                FT_Vector kern{};
                FT_Get_Kerning(face.get(), previous, glyph, FT_KERNING_UNFITTED, &kern);
                pen += kern.x / 64.0;
            }
            previous = glyph;
            if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
                // The control box also encloses off-curve points, so it may be slightly larger
                // than the drawn shape.
                FT_BBox box{};
                FT_Outline_Get_CBox(&slot->outline, &box);
                if (box.xMax > box.xMin && box.yMax > box.yMin) {
                    // Shifts the glyph's box to the line's origin: with the pen at 20, xMin 64 and
                    // xMax 640 become 21 and 30.
                    const InkBounds glyphInk{pen + box.xMin / 64.0, pen + box.xMax / 64.0, box.yMin / 64.0, box.yMax / 64.0};
                    if (!ink) {
                        ink = glyphInk;
                    } else {
                        ink->minX = std::min(ink->minX, glyphInk.minX);
                        ink->maxX = std::max(ink->maxX, glyphInk.maxX);
                        ink->minY = std::min(ink->minY, glyphInk.minY);
                        ink->maxY = std::max(ink->maxY, glyphInk.maxY);
                    }
                }
            }
            // The fragment's kerning follows the last character too: advances 10 and 12 with
            // kerning 2 give a width of 26.
            pen += slot->advance.x / 64.0 + fragment.kerning;
        }
    }
    metrics.width = pen;
    metrics.ink = ink;
    return metrics;
}

} // namespace quorvel
