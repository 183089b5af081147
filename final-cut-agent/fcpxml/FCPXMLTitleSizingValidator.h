#pragma once

#include "final-cut-agent/fcpxml/FCPXMLElement.h"
#include "final-cut-agent/fcpxml/TextMeasurer.h"

#include <QStringList>

#include <optional>

namespace quorvel {

// Estimates the box each title's text covers on the sequence canvas and warns when it leaves
// the canvas or its 5% safe area, or when it cannot be estimated. Never fails.
struct FCPXMLTitleSizingValidator {
    // One styled piece of title text as written.
    struct TextRun {
        QString text;
        std::optional<double> fontSize;
        std::optional<QString> fontFamily;
        std::optional<double> strokeWidth;
        std::optional<QString> alignment;
        std::optional<double> kerning;
        bool bold = false;
        bool italic = false;
    };

    enum class Alignment { left, center, right };

    // At most one warning per title, in document order.
    static QStringList titleBoundsWarnings(FCPXMLElement root);
    static QStringList titleBoundsWarnings(FCPXMLElement root, const TextMeasurer &measurer);

    static std::vector<TextRun> textRuns(FCPXMLElement title);
    static std::optional<Alignment> parseAlignment(const QString &text);
    // Rounded to one decimal, halves away from zero; "12" for 12.0, "12.3" for 12.34.
    static QString formatCoordinate(double value);
    // The start tag of the title with its first non-blank name, offset or ref.
    static QString titleLabel(FCPXMLElement title);
};

} // namespace quorvel
