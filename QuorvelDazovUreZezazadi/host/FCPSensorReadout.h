#pragma once

#include <QString>

namespace quorvel {

// What the panel shows of the host: the host, project, timeline and playhead summaries, whether
// the last read is stale, the diagnostics text and the playhead's mention syntax.
struct FCPSensorReadout {
    QString hostSummary;
    QString projectNameSummary;
    QString timelineSummary;
    QString playheadSummary;
    bool isFinalCutContextStale = false;
    QString sdkDiagnosticsText;
    QString playheadMentionSyntax;

    bool operator==(const FCPSensorReadout &) const = default;
};

} // namespace quorvel
