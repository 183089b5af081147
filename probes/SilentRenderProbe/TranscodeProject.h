#pragma once

#include "probes/ProbeLookups.h"

// Writing a project's sequence into a transcode project file, the sequence lookups the render
// paths share, and the guard against nil insertions into sets.

void InstallNilSetGuard();
int WriteTranscodeProject(const std::string &libraryPath, unsigned long projectIndex, const std::string &transcodePath);
int WriteTranscodeProjectNamed(const std::string &libraryPath, const EventName &eventName, const std::string &projectName,
                               const std::string &transcodePath);
// document and library receive the opened objects on success (may be null).
Object *LoadSequenceFromLibraryProject(const std::string &libraryPath, const EventName &eventName,
                                       const std::string &projectName, Object **document, Object **library);
