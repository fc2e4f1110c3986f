#pragma once
// Work split over the OpenMP threads of the calling thread (as many as the network was given),
// and the attribute that compiles a row loop for AVX-512, AVX2 and plain x86-64, picking the best
// one the processor has when the program starts.

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTROVA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KESTROVA_VECTOR_CLONES
#endif

namespace kestrova::interpolator {

// Calls body(plane, first_row, end_row) for every band of at most `band_rows` rows of `planes`
// planes of `rows` rows, spread over the threads.
template <typename Body>
void for_each_band(int planes, int rows, int band_rows, const Body& body) {
  const int bands = std::max(1, (rows + band_rows - 1) / band_rows);
  const int total = planes * bands;
#pragma omp parallel for schedule(static)
  for (int item = 0; item < total; ++item) {
    const int plane = item / bands;
    const int first = (item % bands) * band_rows;
    body(plane, first, std::min(rows, first + band_rows));
  }
}

// Rows per band: enough to keep the per-band overhead small, few enough that both threads get work.
inline int band_rows_for(int planes, int rows) {
  const int wanted_items = 16;
  const int bands = std::max(1, wanted_items / std::max(1, planes));
  return std::max(1, (rows + bands - 1) / bands);
}

}  // namespace kestrova::interpolator
