#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct SegmentModel;

// Measures and wraps segment text with Qt's text layout. Needs a QGuiApplication (the offscreen
// platform will do). Families missing here resolve through fontconfig to a fallback.
namespace SegmentTextLayoutMetrics {

inline constexpr double horizontalPadding = 48; // 24 per side
inline constexpr double verticalPadding = 32;   // 16 per side
inline constexpr double defaultFontSize = 54;
// The most characters laid out at once: a longer text is measured a piece at a time, all of it,
// so that the layout of an agent's giant text is never held whole.
inline constexpr qsizetype measuringPieceLength = 32768;

struct WrappedTextResult {
    QString wrappedText;
    bool truncated = false;

    bool operator==(const WrappedTextResult &) const = default;
};

// The text cut to at most `length` characters at a grapheme boundary (never inside a surrogate
// pair or a combined sign); the text itself when not longer.
QString cutText(const QString &text, qsizetype length = measuringPieceLength);

// A font at a size with its fraction kept. Qt makes fonts at whole pixel sizes only (a point size
// too is rounded to whole pixels when the font is loaded), so `font` is the nearest whole size and
// every measure taken through it is multiplied by `scale`, the wanted size over that whole size:
// a title at 40.4 measures, wraps and boxes between its neighbours at 40 and 41.
struct LayoutFont {
    QFont font;
    double scale = 1;

    // A length laid out with `font` for one of this font's size, and back.
    double fromLayout(double length) const { return length * scale; }
    double toLayout(double length) const { return length / scale; }
};

// The named font ("Helvetica Neue" when absent or empty) at max(1, size) pixels.
LayoutFont font(const std::optional<QString> &name, double size);
double lineWidth(const QString &text, const LayoutFont &font);
double lineHeight(const LayoutFont &font);
double ascent(const LayoutFont &font);

// The widest line and summed line heights plus the paddings, each at least 1.
QSizeF naturalSize(const QString &text, const LayoutFont &font, double fontSize);
// The text laid out within the given box sides (a missing side is unbounded), paddings included.
QSizeF measuredSize(const QString &text, const std::optional<QString> &fontName, std::optional<double> boxWidth,
                    std::optional<double> boxHeight, double fontSize);
// Given sides kept, missing sides measured.
QSizeF contentSize(const QString &text, const std::optional<QString> &fontName, std::optional<double> boxWidth,
                   std::optional<double> boxHeight, double fontSize);
// 40 × the width of "M" plus the paddings.
double defaultBoxWidth(const std::optional<QString> &fontName, double fontSize);
QSizeF boxSize(const std::optional<QString> &fontName, std::optional<double> boxWidth, std::optional<double> boxHeight,
               double fontSize);

// Greedy word wrap into the box: words are never broken, runs of newlines give no blank line,
// and text past the box's height is dropped (with "…" on the last line when `truncate`, which
// drops whole graphemes until the "…" fits). Work stops with the paragraph that fills the box.
WrappedTextResult wrap(const QString &text, const std::optional<QString> &fontName, bool truncate, double fontSize,
                       double boxWidth, double boxHeight, double extraLineSpacing);

// Font size and paddings scaled by canvas height / draft height (unscaled for an empty draft).
double scaledFontSize(double fontSize, QSizeF draftSize, QSizeF canvasSize);
double scaledHorizontalPadding(QSizeF draftSize, QSizeF canvasSize);
double scaledVerticalPadding(QSizeF draftSize, QSizeF canvasSize);

} // namespace SegmentTextLayoutMetrics

// The font a segment's text is sized with: a caption falls back to ".SFNS-Regular".
std::optional<QString> textFontName(const SegmentModel &segment);
// The trimmed text, else the caption's trimmed transcript, else "Text".
QString captionDisplayText(const SegmentModel &segment);
// What a segment shows in its box: a text segment's text wrapped into its box.
SegmentTextLayoutMetrics::WrappedTextResult displayLabel(const SegmentModel &segment);

// The box of a text or caption segment in draft pixels (none for other types), padded by the
// background pad scale and never wider than the draft.
std::optional<QSizeF> textContentSize(const SegmentModel &segment, double draftWidth, double draftHeight,
                                      double fontScale);

} // namespace quorvel
