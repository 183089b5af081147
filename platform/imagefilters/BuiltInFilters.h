#pragma once

#include "platform/imagefilters/CIFilter.h"

namespace quorvel {

// The filters the layer ships, by name: compositing, colour, blur, distortion, generators and
// the two transition filters. The registry starts with these.
QHash<QString, CIFilterKernel> builtInFilterKernels();

namespace imagefilters {
void addCompositingFilters(QHash<QString, CIFilterKernel> &kernels);
void addColorFilters(QHash<QString, CIFilterKernel> &kernels);
void addBlurFilters(QHash<QString, CIFilterKernel> &kernels);
void addDistortionFilters(QHash<QString, CIFilterKernel> &kernels);
void addGeneratorFilters(QHash<QString, CIFilterKernel> &kernels);
void addTransitionFilters(QHash<QString, CIFilterKernel> &kernels);
void addRetouchFilters(QHash<QString, CIFilterKernel> &kernels);
} // namespace imagefilters

} // namespace quorvel
