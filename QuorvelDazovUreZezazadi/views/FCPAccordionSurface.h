#pragma once

// The two looks of a panel section: drawn straight on the panel background, or on a card.

#include <QColor>
#include <QMarginsF>

#include <optional>

namespace quorvel {

enum class FCPAccordionSurface { plain, shaded };

struct FCPAccordionSurfaceLook {
    QColor fill;
    std::optional<QColor> outline; // one point wide, on a card of radius 10
    double cornerRadius = 0;
    QMarginsF padding;             // around the section's block
    bool operator==(const FCPAccordionSurfaceLook &) const = default;
};

FCPAccordionSurfaceLook accordionSurfaceLook(FCPAccordionSurface surface);

} // namespace quorvel
