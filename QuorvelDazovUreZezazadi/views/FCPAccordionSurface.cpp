/*
 * Maps a section's surface to its fill, optional outline, corner radius and padding; any value
 * other than shaded gets the plain look.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAccordionSurface.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

namespace quorvel {

FCPAccordionSurfaceLook accordionSurfaceLook(FCPAccordionSurface surface)
{
    if (surface == FCPAccordionSurface::shaded)
        return {FCPPanelPalette::menuFill(), FCPPanelPalette::hairline(), 10, QMarginsF(10, 8, 10, 10)};
    return {FCPPanelPalette::background(), std::nullopt, 0, QMarginsF(12, 0, 12, 8)};
}

} // namespace quorvel
