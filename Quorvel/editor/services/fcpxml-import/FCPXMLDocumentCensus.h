#pragma once

#include <QByteArray>
#include <QString>


namespace quorvel {

// What an FCPXML document holds, counted by the parser before any of it is built: libxml2's tree
// costs some hundreds of bytes for every element, attribute and piece of text, and each story
// element of the project becomes an item, a segment and its text in the project, so a document
// too large to read is refused before it costs memory. The count keeps nothing of the document
// and stops as soon as a limit is passed.
struct FCPXMLDocumentCensus {
    // The most elements, attributes and pieces of text (comments and references included) a
    // document may hold: its tree then stays under about a gigabyte, with room for a library
    // export of a few dozen projects.
    static constexpr qint64 nodeLimit = 4'000'000;
    // The most story elements (clips, titles, gaps, transitions, containers, storylines and
    // captions) one project may hold: a hundred times a long feature's edit.
    static constexpr qint64 storyElementLimit = 200'000;

    qint64 nodes = 0;
    // Of the project that holds the most, and its name ("(unnamed)" without one).
    qint64 storyElements = 0;
    QString largestProject;

    bool withinLimits() const { return nodes <= nodeLimit && storyElements <= storyElementLimit; }

    // Counts the document's nodes and each project's story elements. Counting stops once a
    // limit is passed; a document the parser cannot read is counted as far as it reads. Run it
    // on text that checkXmlAttributeCounts has passed, whose document type is bounded.
    static FCPXMLDocumentCensus take(const QByteArray &bytes);
};

} // namespace quorvel
