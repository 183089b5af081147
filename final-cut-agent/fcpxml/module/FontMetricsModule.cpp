// The "font-metrics" module: fontconfig and FreeType behind TextMeasurer::system().

#include "final-cut-agent/fcpxml/module/FreeTypeTextMeasurer.h"
#include "platform/foundation/LoadableModule.h"

QUORVEL_MODULE_ENTRY const quorvel::TextMeasurer *quorvel_font_metrics()
{
    static const quorvel::FreeTypeTextMeasurer measurer;
    return &measurer;
}
