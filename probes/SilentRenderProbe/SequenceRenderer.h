#pragma once

#include "probes/ProbeRuntime.h"

struct RenderRequest {
    long long start = 0;
    long long end = -1;  // a range is in force when end >= start
    float scale = 1.0f;
    bool hasRange() const { return end >= start; }
};

// The render preparation (statuses 20 and 26), then rendering a transcode project file.
int RenderTranscodeProject(const std::string &transcodePath, const std::string &moviePath, const RenderRequest &request);
// The render preparation alone, for the direct commands; 0, 20 or 26.
int PrepareRender();
int RenderSequenceDirect(Object *sequence, const std::string &moviePath, const RenderRequest &request);
