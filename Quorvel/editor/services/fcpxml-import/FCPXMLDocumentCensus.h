#pragma once

#include <QByteArray>
#include <QString>


namespace quorvel {

// What an FCPXML document holds, counted by the parser before any of it is built, and the memory
// reading it would take: libxml2's tree costs about 150 bytes for every element, attribute and
// piece of text, the text is held about three times over (the document, the parser's copy, the
// model's strings), and each story element of the project becomes an item, a segment and its
// project text of about a kilobyte. A document that would take more than the machine has is
// refused before it costs memory. The count keeps nothing of the document and stops as soon as
// the estimate passes what is available.
struct FCPXMLDocumentCensus {
    static constexpr qint64 bytesPerNode = 150;
    static constexpr qint64 bytesPerStoryElement = 1000;
    static constexpr qint64 bytesPerTextByte = 3;

    qint64 textBytes = 0;
    qint64 nodes = 0;
    // Of the project that holds the most, and its name ("(unnamed)" without one).
    qint64 storyElements = 0;
    QString largestProject;

    qint64 estimatedMemory() const
    {
        return textBytes * bytesPerTextByte + nodes * bytesPerNode + storyElements * bytesPerStoryElement;
    }

    // Counts the document's nodes and each project's story elements. Counting stops once the
    // estimate passes `availableMemory`; a document the parser cannot read is counted as far as
    // it reads. Run it on text that checkXmlAttributeCounts has passed, whose document type is
    // bounded.
    static FCPXMLDocumentCensus take(const QByteArray &bytes, qint64 availableMemory);
};

} // namespace quorvel
