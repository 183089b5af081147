#pragma once

#include "Quorvel/editor/services/export/ExportMediaFacts.h"

namespace quorvel {

// A file's facts as libavformat reads them after probing its streams; a file it cannot open (or
// whose MP4 header is out of bounds) is not readable.
class LibavMediaProbe final : public ExportMediaProbing {
public:
    ExportMediaFacts probe(const QString &path) const override;
};

} // namespace quorvel
