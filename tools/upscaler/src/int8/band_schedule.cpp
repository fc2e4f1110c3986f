/*
 * Simulates the layers' progress with one row counter each, moved on in layer order, so a layer
 * can already use the rows its predecessor gained in the same round.
 */
#include "int8/band_schedule.h"

#include <algorithm>

namespace kestrova::upscaler {

std::vector<BandRound> band_schedule(int height, const std::vector<int>& pads, int band_rows) {
  std::vector<BandRound> rounds;
  const size_t layers = pads.size();
  std::vector<int> done(layers, 0);  // output rows computed, per layer
  while (layers > 0 && done.back() < height) {
    BandRound round;
    for (size_t i = 0; i < layers; ++i) {
      const int available = i == 0 ? height : done[i - 1];
      // Height 10, pads 1 and 1, bands of 4: the second layer ends at 3, 7, then 10, the pad
      // dropping out once its input is whole.
      const int reachable = available >= height ? height : available - pads[i];
      const int end = std::min(reachable, done[i] + band_rows);
      if (end <= done[i]) continue;
      const int first_needed = i + 1 < layers ? done[i + 1] - pads[i + 1] : 0;
      round.push_back({i, {done[i], end - done[i]}, first_needed});
      done[i] = end;
    }
    rounds.push_back(std::move(round));
  }
  return rounds;
}

}  // namespace kestrova::upscaler
