#pragma once

#include "probes/ProbeRuntime.h"

// The three paths every write gets: the output, the library that was opened (a copy or the
// given one) and the library path from the command line.
struct ExportPaths {
    std::string output;
    std::string openedLibrary;
    std::string givenLibrary;
};

int WriteXMLForLibrary(Object *library, const ExportPaths &paths);
int WriteXMLForEvent(Object *mediaEvent, const ExportPaths &paths);
int WriteXMLForEventClip(Object *clip, const ExportPaths &paths);
int WarmDirectFFXMLLibraryExporter(Object *library);
int WriteXMLForProjectRecord(Object *record, const ExportPaths &paths);
