#pragma once
// One RIFE v4 flow network turned into a picture interpolator. The network reads "in0" and "in1"
// (the two pictures, RGB planes scaled to [0, 1]) and "in2" (a plane filled with the timestep), and
// writes "out0", the picture at that moment. Both pictures are padded with zeros on the right and
// at the bottom to multiples of 32 pixels, as RIFE's runner pads them; the result is cut back to
// the pictures' size and rounded to bytes (value * 255 + 0.5, truncated, clamped).

#include <memory>

#include "flow_network.h"
#include "network_session.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

// A pair of pictures ready for the network, prepared once for all the moments between them.
struct PreparedPair {
  int width = 0;
  int height = 0;
  Blob first, second;
};

class FrameInterpolator {
 public:
  // An error when the network lacks the inputs and output above.
  static Result<std::unique_ptr<FrameInterpolator>> create(const Network& network, ElementType compute_type);

  // An error when the pictures differ in size.
  Result<PreparedPair> prepare(const Image& first, const Image& second);

  // The picture at `timestep` (strictly between 0 and 1). Throws dnnl::error when oneDNN fails.
  Result<Image> interpolate(const PreparedPair& pair, float timestep);

  NetworkSession& session() { return session_; }
  // The padded size the network sees for a picture.
  static Shape padded_shape(int channels, int height, int width);

 private:
  FrameInterpolator(const Network& network, ElementType compute_type, int first, int second, int timestep, int result);

  NetworkSession session_;
  int first_input_, second_input_, timestep_input_, output_;
};

}  // namespace kestrova::interpolator
