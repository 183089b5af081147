#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The text layout engine behind title bounds estimates: which font a family request gets, and
// how wide and how inked one line of styled text is. Sizes are in canvas pixels.
class TextMeasurer {
public:
    struct Fragment {
        QString text;
        QString family; // never empty: callers ask for "Helvetica" when nothing was requested
        double size = 0;
        bool bold = false;
        bool italic = false;
        double kerning = 0; // added after each character
    };

    // Relative to the line's origin on its baseline, y growing upwards.
    struct InkBounds {
        double minX = 0;
        double maxX = 0;
        double minY = 0;
        double maxY = 0;
    };

    struct LineMetrics {
        double width = 0;
        double ascent = 0;
        double descent = 0;
        double leading = 0;
        std::optional<InkBounds> ink; // none when nothing is drawn
    };

    virtual ~TextMeasurer() = default;

    // The family, full and PostScript names of the font a request for family gets.
    virtual QStringList fontNames(const QString &family, bool bold, bool italic) const = 0;
    virtual LineMetrics measureLine(const std::vector<Fragment> &fragments) const = 0;

    // The machine's fonts, through fontconfig and FreeType in the "font-metrics" module, which
    // the first call loads; a module that cannot be loaded makes each call throw
    // LoadableModuleError.
    static const TextMeasurer &system();
};

} // namespace quorvel
