/*
 * Produces a library's XML by copying the whole document and cutting away what was not asked for.
 * The three entry points differ only in which nodes they pass to keep, null meaning no
 * restriction. The source tree is only read.
 */
#include "platform/finalcut/FcpxmlExport.h"

#include "platform/finalcut/FinalCutLibrary.h"

namespace quorvel {

namespace {

// A copy of the truth that keeps, below the library, only the chosen event and (when given)
// the chosen item of it.
QByteArray exportCopy(const FinalCutLibrary &source, xmlNodePtr keepEvent, xmlNodePtr keepItem)
{
    XmlDocument copy(xmlCopyDoc(source.document().get(), 1));
    xmlNodePtr library = nullptr;
    for (xmlNodePtr child : Xml::childElements(copy.root(), "library"))
        library = child;
    if (library && keepEvent) {
        // Nodes of the copy have other addresses than those of the source, so the chosen node is
        // found by position: the i-th event of one is the i-th of the other. An event that is not
        // in this library matches nothing, and all events are cut.
        const auto sourceEvents = source.events();
        const auto copiedEvents = Xml::childElements(library, "event");
        for (std::size_t i = 0; i < copiedEvents.size() && i < sourceEvents.size(); ++i) {
            xmlNodePtr copied = copiedEvents[i];
            if (sourceEvents[i] != keepEvent) {
                xmlUnlinkNode(copied);
                xmlFreeNode(copied);
                continue;
            }
            if (!keepItem)
                continue;
            const auto sourceItems = Xml::childElements(sourceEvents[i]);
            const auto copiedItems = Xml::childElements(copied);
            for (std::size_t j = 0; j < copiedItems.size() && j < sourceItems.size(); ++j)
                if (sourceItems[j] != keepItem) {
                    // Unlinking must come first, since freeing a node does not detach it from its
                    // siblings and parent.
                    xmlUnlinkNode(copiedItems[j]);
                    xmlFreeNode(copiedItems[j]);
                }
        }
    }
    QByteArray bytes = copy.toBytes({.format = true});
    // Final Cut writes the document type line right after the declaration.
    const int end = bytes.indexOf("?>");
    if (end >= 0)
        bytes.insert(end + 2, "\n<!DOCTYPE fcpxml>");
    return bytes;
}

} // namespace

QByteArray FcpxmlExport::library(const FinalCutLibrary &library)
{
    return exportCopy(library, nullptr, nullptr);
}

QByteArray FcpxmlExport::event(const FinalCutLibrary &library, xmlNodePtr event)
{
    return exportCopy(library, event, nullptr);
}

QByteArray FcpxmlExport::eventItem(const FinalCutLibrary &library, xmlNodePtr event, xmlNodePtr item)
{
    return exportCopy(library, event, item);
}

} // namespace quorvel
