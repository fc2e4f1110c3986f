#pragma once
// Work split over the OpenMP threads of the calling thread (as many as the network was given),
// and the attribute that compiles a row loop for AVX-512, AVX2 and plain x86-64, picking the best
// one the processor has when the program starts.

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTROVA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KESTROVA_VECTOR_CLONES
#endif

namespace kestrova::interpolator {

// Work below this many values runs on the calling thread alone: the other threads sleep between
// parallel sections, and waking them costs more than they would save.
inline constexpr size_t kParallelValues = 32768;

// Rows per band: enough to keep the per-band overhead small, few enough that both threads get work.
inline int band_rows_for(int planes, int rows) {
  const int wanted_items = 16;
  const int bands = std::max(1, wanted_items / std::max(1, planes));
  return std::max(1, (rows + bands - 1) / bands);
}

// Calls body(plane, first_row, end_row) for bands of rows of `planes` planes of `rows` rows, spread
// over the threads in one parallel section; `values` (all the values written) decides whether the
// work is worth the other threads.
template <typename Body>
void for_each_band(int planes, int rows, size_t values, const Body& body) {
  const int band_rows = band_rows_for(planes, rows);
  const int bands = std::max(1, (rows + band_rows - 1) / band_rows);
  const int total = planes * bands;
  const auto item = [&](int k) {
    const int first = (k % bands) * band_rows;
    body(k / bands, first, std::min(rows, first + band_rows));
  };
  if (values < kParallelValues) {
    for (int k = 0; k < total; ++k) item(k);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int k = 0; k < total; ++k) item(k);
}

// Calls body(plane, first, count) for chunks of `planes` runs of `values_per_plane` values, in one
// parallel section.
template <typename Body>
void for_each_chunk(int planes, size_t values_per_plane, const Body& body) {
  constexpr size_t kChunk = 16384;
  const int chunks = static_cast<int>(std::max<size_t>(1, (values_per_plane + kChunk - 1) / kChunk));
  const int total = planes * chunks;
  const auto item = [&](int k) {
    const size_t first = static_cast<size_t>(k % chunks) * kChunk;
    body(k / chunks, first, std::min(kChunk, values_per_plane - first));
  };
  if (values_per_plane * static_cast<size_t>(planes) < kParallelValues) {
    for (int k = 0; k < total; ++k) item(k);
    return;
  }
#pragma omp parallel for schedule(static)
  for (int k = 0; k < total; ++k) item(k);
}

}  // namespace kestrova::interpolator
