#pragma once

#include <QByteArray>

#include <libxml/tree.h>

namespace quorvel {

class FinalCutLibrary;

// FCPXML documents of a library, as Final Cut's exporter gives them: the document's version, its
// resources, and a library element (with the library's location) holding what was exported.
namespace FcpxmlExport {
QByteArray library(const FinalCutLibrary &library);
QByteArray event(const FinalCutLibrary &library, xmlNodePtr event);
// One project or browser clip of an event, inside its event.
QByteArray eventItem(const FinalCutLibrary &library, xmlNodePtr event, xmlNodePtr item);
} // namespace FcpxmlExport

} // namespace quorvel
