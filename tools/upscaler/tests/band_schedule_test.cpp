// Computing a tile band by band: the schedule of rows per layer, the windows of rows that hold the
// activations, and the running of a round's pieces on the cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "int8/band_schedule.h"
#include "int8/piece_schedule.h"
#include "int8/row_window.h"

namespace kestrova::upscaler {
namespace {

struct ScheduleCase {
  int height;
  std::vector<int> pads;
  int band_rows;
};

const ScheduleCase kScheduleCases[] = {
    {480, std::vector<int>(33, 1), 16}, {1, std::vector<int>(5, 1), 8},  {2, {1, 1, 1}, 1},
    {37, {1, 2, 1, 2, 0, 1}, 3},        {9, std::vector<int>(12, 1), 4}, {40, {1, 1}, 100},
};

// Every output row of every layer is computed exactly once, in order; each step reads only input
// rows that earlier rounds or earlier steps of its round wrote; no step goes past the band; and
// every window holds what its reader still needs: the rows from first_needed to the band's end
// (with the zero rows below the tile at its end) fit window_rows().
TEST(BandSchedule, ComputesEveryRowOnceAfterItsInputsWithinTheWindows) {
  for (const ScheduleCase& c : kScheduleCases) {
    const size_t layers = c.pads.size();
    std::vector<int> done(layers, 0);
    for (const BandRound& round : band_schedule(c.height, c.pads, c.band_rows)) {
      ASSERT_FALSE(round.empty());
      for (size_t s = 0; s < round.size(); ++s) {
        const BandStep& step = round[s];
        const size_t i = step.layer;
        if (s > 0) {
          ASSERT_LT(round[s - 1].layer, i);
        }
        ASSERT_EQ(step.rows.first, done[i]) << c.height << " layer " << i;
        ASSERT_GT(step.rows.count, 0);
        ASSERT_LE(step.rows.count, c.band_rows);
        const int end = step.rows.first + step.rows.count;
        ASSERT_LE(end, c.height);
        if (i > 0) {
          const int read_end = std::min(c.height, end + c.pads[i]);
          ASSERT_LE(read_end, done[i - 1]) << c.height << " layer " << i << " reads rows its input lacks";
        }
        if (i + 1 < layers) {
          ASSERT_EQ(step.first_needed, done[i + 1] - c.pads[i + 1]);
          const int window_end = end >= c.height ? c.height + c.pads[i + 1] : end;
          ASSERT_LE(window_end - step.first_needed, window_rows(c.band_rows, c.pads[i + 1]))
              << c.height << " layer " << i;
        }
        done[i] = end;
      }
    }
    for (size_t i = 0; i < layers; ++i) EXPECT_EQ(done[i], c.height) << "layer " << i;
  }
}

// A window for bands of 2 rows of 3 pixels x 2 channels (border 1) slid down a tile of 5 rows: the
// rows kept keep their bytes, the border and the rows below the tile read as zeros; a window too
// small for what is asked of it says so.
TEST(RowWindow, SlidesDownKeepingTheRowsStillReadAndZerosOutsideTheTile) {
  RowWindow window;
  window.reset(5, 3, 2, 1, window_rows(2, 1));
  const auto fill = [&](int first, int end) {
    const PaddedActivation view = window.view();
    for (int y = first; y < end; ++y)
      for (int i = 0; i < 6; ++i) view.row(y)[i] = static_cast<std::uint8_t>(10 * (y + 1) + i);
    window.written(end);
  };
  const auto expect_row = [&](int y) {
    const PaddedActivation view = window.view();
    EXPECT_EQ(view.row(y)[-2], 0) << y;  // the column left of the tile
    EXPECT_EQ(view.row(y)[6], 0) << y;   // and right of it
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(view.row(y)[i], y < 0 || y >= 5 ? 0 : 10 * (y + 1) + i) << "row " << y << " byte " << i;
  };
  window.make_room(-1, 2);
  fill(0, 2);
  for (int y = -1; y < 2; ++y) expect_row(y);
  window.make_room(0, 4);  // rows -1 to 3 fit as they are
  fill(2, 4);
  for (int y = 0; y < 4; ++y) expect_row(y);
  window.make_room(2, 5);  // slides: rows 2-3 move up, row 4 comes with the zero row below the tile
  fill(4, 5);
  for (int y = 2; y < 6; ++y) expect_row(y);
  RowWindow small;
  small.reset(10, 3, 2, 1, 3);
  EXPECT_THROW(small.make_room(0, 4), std::logic_error);
}

// A piece waits for the pieces of the layer before whose rows it reads, however many threads run
// (each piece takes a millisecond, so that without the waits they would overlap).
TEST(PieceSchedule, APieceStartsOnlyAfterThePiecesItReads) {
  // The first layer in one piece, so that even two threads would overlap it with the next layer's.
  std::vector<Piece> pieces{{0, {0, 12}}};
  for (size_t layer = 1; layer < 4; ++layer)
    for (int first = 0; first < 12; first += 2) pieces.push_back({layer, {first, 2}});
  std::vector<std::vector<bool>> done(4, std::vector<bool>(12, false));
  std::atomic<int> violations{0};
  std::vector<RowWorkspace> workspaces(8);
  run_pieces(pieces, {1, 1, 1, 1}, workspaces, [&](const Piece& piece, RowWorkspace&) {
    if (piece.layer > 0) {
      const int end = std::min(12, piece.rows.first + piece.rows.count + 1);
      for (int r = std::max(0, piece.rows.first - 1); r < end; ++r) {
#pragma omp critical(piece_test)
        if (!done[piece.layer - 1][static_cast<size_t>(r)]) ++violations;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
#pragma omp critical(piece_test)
    for (int r = piece.rows.first; r < piece.rows.first + piece.rows.count; ++r)
      done[piece.layer][static_cast<size_t>(r)] = true;
  });
  EXPECT_EQ(violations.load(), 0);
  for (const auto& layer : done) EXPECT_EQ(std::count(layer.begin(), layer.end(), true), 12);
}

// A failing piece stops the round without leaving the pieces that wait for it waiting, and its
// error reaches the caller.
TEST(PieceSchedule, AFailureStopsTheRoundAndIsRethrown) {
  std::vector<Piece> pieces;
  for (size_t layer = 0; layer < 3; ++layer)
    for (int first = 0; first < 8; ++first) pieces.push_back({layer, {first, 1}});
  std::vector<RowWorkspace> workspaces(4);
  EXPECT_THROW(
      {
        try {
          run_pieces(pieces, {1, 1, 1}, workspaces, [](const Piece& piece, RowWorkspace&) {
            if (piece.layer == 1 && piece.rows.first == 3) throw std::runtime_error("no room for the tile");
          });
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "no room for the tile");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace kestrova::upscaler
