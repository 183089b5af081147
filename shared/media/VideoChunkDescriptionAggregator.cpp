/*
 * Merges the descriptions of separate chunks into one text, ordered by chunk index whatever order
 * they arrive in.
 */
#include "shared/media/VideoChunkDescriptionAggregator.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace quorvel::VideoChunkDescriptionAggregator {

QString aggregate(QList<DescribedChunk> chunks)
{
    if (chunks.isEmpty())
        return {};
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const DescribedChunk &a, const DescribedChunk &b) { return a.index < b.index; });
    // This path skips the trimming and the placeholder below, so a lone empty text stays empty.
    if (chunks.size() == 1)
        return chunks.front().text;
    QStringList blocks;
    for (const DescribedChunk &chunk : chunks) {
        QString text = Text::trimmingWhitespaceAndNewlines(chunk.text);
        if (text.isEmpty())
            text = QStringLiteral("(empty chunk result)");
        blocks.append(QStringLiteral("[Chunk %1 | %2s - %3s]\n%4\n")
                          .arg(chunk.index)
                          .arg(formatFixed(chunk.startSeconds, 2), formatFixed(chunk.endSeconds, 2), text));
    }
    // Each block ends in a newline and the join adds another, which makes the blank line between
    // blocks; the trim drops the newline after the last one.
    return Text::trimmingWhitespaceAndNewlines(blocks.join(u'\n'));
}

} // namespace quorvel::VideoChunkDescriptionAggregator
