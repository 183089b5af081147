#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// A document as a YAML draft in the project format's vocabulary, with what the adapter skipped.
struct FCPXMLProfilePreviewResult {
    QString yaml;
    QStringList warnings; // without duplicates, ascending
    qint64 segmentCount = 0;

    bool operator==(const FCPXMLProfilePreviewResult &) const = default;
};

} // namespace quorvel
