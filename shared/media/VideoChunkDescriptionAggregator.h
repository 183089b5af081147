#pragma once

#include <QList>
#include <QString>

namespace quorvel::VideoChunkDescriptionAggregator {

struct DescribedChunk {
    int index = 0;
    double startSeconds = 0;
    double endSeconds = 0;
    QString text;
};

// The chunks in index order, each under a "[Chunk i | a.aas - b.bbs]" header, separated by a
// blank line; a lone chunk's text comes back unchanged.
QString aggregate(QList<DescribedChunk> chunks);

} // namespace quorvel::VideoChunkDescriptionAggregator
