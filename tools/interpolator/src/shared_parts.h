#pragma once
// The pieces this runner shares with the CPU upscaler (tools/upscaler, library kestrova_upscaler):
// error values, the ncnn model file readers, picture files and codecs, float formats, the bounded
// hand-over queue, messages on standard error, the model folder's lookup and the processor's bf16
// support. Every use of an upscaler header by the runner goes through this one file (its tests
// also use the upscaler's test kit: run_program.h, test_paths.h, picture_metrics.h).

#include "runner/bounded_queue.h"  // IWYU pragma: export
#include "model/float_formats.h"  // IWYU pragma: export
#include "runner/image.h"           // IWYU pragma: export
#include "runner/image_file.h"      // IWYU pragma: export
#include "model/model_files.h"     // IWYU pragma: export
#include "model/param_file.h"      // IWYU pragma: export
#include "float/precision.h"       // IWYU pragma: export
#include "runner/progress_lines.h"  // IWYU pragma: export
#include "model/result.h"          // IWYU pragma: export
#include "model/weight_file.h"     // IWYU pragma: export

namespace kestrova::interpolator {

using upscaler::bf16_convolution_available;
using upscaler::bfloat16_to_float;
using upscaler::BoundedQueue;
using upscaler::Error;
using upscaler::float_to_bfloat16;
using upscaler::Image;
using upscaler::ImageFormat;
using upscaler::LayerDeclaration;
using upscaler::load_image;
using upscaler::make_error;
using upscaler::ok_status;
using upscaler::ParamFile;
using upscaler::print_message;
using upscaler::read_param_file;
using upscaler::resolve_model_folder;
using upscaler::Result;
using upscaler::save_image;
using upscaler::Status;
using upscaler::WeightReader;

}  // namespace kestrova::interpolator
