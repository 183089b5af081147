#pragma once

// The kit draws its continuous corners with the platform's shape, so widgets and the picture path
// round the same way.
#include "platform/shapes/ContinuousCorners.h"
