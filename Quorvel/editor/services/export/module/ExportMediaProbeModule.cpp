// The "export-media-probe" module: libavformat behind the FFmpeg export's probe of the files its
// own reader does not know.

#include "Quorvel/editor/services/export/module/LibavMediaProbe.h"
#include "platform/foundation/LoadableModule.h"

QUORVEL_MODULE_ENTRY const quorvel::ExportMediaProbing *quorvel_export_media_probe()
{
    static const quorvel::LibavMediaProbe probe;
    return &probe;
}
