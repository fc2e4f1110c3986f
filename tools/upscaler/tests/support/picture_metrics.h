#pragma once
// Measures for comparing pictures in tests and benchmarks.

#include "runner/image.h"

namespace kestrova::upscaler::testing {

Image crop(const Image& image, int x, int y, int width, int height);

// Each output pixel is the mean of a factor x factor block.
Image area_downscale(const Image& image, int factor);

// Peak signal-to-noise ratio over all channels, in dB; pictures of the same size.
double psnr(const Image& a, const Image& b);

// The picture pulled towards mid-grey: what a runner with a broken colour path tends to produce.
Image washed_out(const Image& image, double contrast);

}  // namespace kestrova::upscaler::testing
