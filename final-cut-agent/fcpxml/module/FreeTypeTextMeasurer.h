#pragma once

#include "final-cut-agent/fcpxml/TextMeasurer.h"

namespace quorvel {

// Fonts chosen by fontconfig as desktop applications choose them, measured with FreeType's
// unhinted outlines. Every measurement opens its own FreeType library, so concurrent calls
// share nothing and take no lock.
class FreeTypeTextMeasurer final : public TextMeasurer {
public:
    QStringList fontNames(const QString &family, bool bold, bool italic) const override;
    LineMetrics measureLine(const std::vector<Fragment> &fragments) const override;
};

} // namespace quorvel
