#pragma once

// Finding events, project records and exportable event clips of an opened library by the names
// users see. Every lookup insists on exactly one match and prints what it matched and what the
// library holds; none guesses.

#include "probes/ProbeRuntime.h"

Object *FindEventByName(Object *library, const std::string &name);
// An event's name, or none to search every event. An empty name is a name like any other: it
// matches only an event whose name is empty.
using EventName = std::optional<std::string>;

Object *FindProjectRecord(Object *library, const EventName &eventName, const std::string &projectName);
void PrintAvailableProjects(Object *library);
Object *FindEventClip(Object *library, const std::string &eventName, const std::string &clipName);
Object *ResolveEventClipFromBrowserObject(Object *library, Object *object);
Object *SequenceFromBrowserObject(Object *object);
std::string BrowserObjectName(Object *object);
bool BoolSelectorOrNo(Object *object, const char *selector);
