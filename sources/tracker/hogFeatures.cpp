/*
 * Turns a grey patch into 32 feature maps, one value per cell. Gradients are first gathered into
 * 18 signed orientation histograms per cell, then each cell's energy is taken from them, and
 * finally every histogram value is scaled by the energy of the four blocks around its cell, capped
 * and summed into the channels. Brightness is computed apart, straight from the pixels. Histograms
 * and energies share one layout, a grid with a border cell on each side, so cell (y, x) sits at (y
 * + 1, x + 1) in both.
 */
#include "tracker/hogFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace objtrack {

namespace {

constexpr int orientations = 9;
constexpr int bins = 2 * orientations;
// Cap on a normalised histogram value, so that one strong edge cannot dominate its cell.
constexpr float truncation = 0.2F;

// Unit vectors at 0, 20, ... 160 degrees; the other half circle is covered by their negatives.
struct Directions {
  std::array<float, orientations> x{};
  std::array<float, orientations> y{};
};

const Directions& directions() {
  static const Directions unit = [] {
    Directions d;
    for (int o = 0; o < orientations; ++o) {
      const double angle = o * CV_PI / orientations;
      d.x[o] = static_cast<float>(std::cos(angle));
      d.y[o] = static_cast<float>(std::sin(angle));
    }
    return d;
  }();
  return unit;
}

// The signed orientation bin (0..17) of a gradient: the direction with the
// largest projection, as in the original.
int binOf(float dx, float dy, const Directions& unit) {
  float best = 0;
  int bestBin = 0;
  for (int o = 0; o < orientations; ++o) {
    // A negative projection means the gradient points the opposite way, which is bin o + 9. For
    // (-10, 0), direction 0 gives -10, so the best becomes 10 in bin 9, and no later direction
    // exceeds it. On a tie the earlier direction stays.
    const float dot = unit.x[o] * dx + unit.y[o] * dy;
    if (dot > best) {
      best = dot;
      bestBin = o;
    } else if (-dot > best) {
      best = -dot;
      bestBin = o + orientations;
    }
  }
  return bestBin;
}

// binOf for every gradient of 8-bit pictures (each difference -255..255),
// looked up rather than found by nine projections a pixel.
class BinTable {
public:
  // Inside this class bins is the table, hiding the constant of the same name. It has 511 x 511
  // entries of one byte, enough for bins 0..17.
  BinTable() : bins(static_cast<size_t>(side) * side) {
    const Directions& unit = directions();
    for (int dy = -255; dy <= 255; ++dy)
      for (int dx = -255; dx <= 255; ++dx)
        bins[index(dx, dy)] =
            static_cast<uint8_t>(binOf(static_cast<float>(dx), static_cast<float>(dy), unit));
  }
  int operator()(int dx, int dy) const { return bins[index(dx, dy)]; }

private:
  static constexpr int side = 511;
  static size_t index(int dx, int dy) {
    // Shifts both differences to 0..510; (0, 0) lands at 255 * 511 + 255 = 130560.
    return static_cast<size_t>(dy + 255) * side + static_cast<size_t>(dx + 255);
  }
  std::vector<uint8_t> bins;
};

const BinTable& binTable() {
  static const BinTable table;
  return table;
}

// The 18 orientation histograms of each cell, interleaved, on a grid with a
// border of one cell all round (so that the bilinear spread needs no
// checks): every pixel's gradient magnitude shared between the four cells
// nearest to it.
void cellHistograms(const cv::Mat& grey, int cellSize, int rows, int cols,
                    std::vector<float>& histograms) {
  const BinTable& binAt = binTable();
  const int stride = (cols + 2) * bins;
  // Clears as well as sizes: the caller's vector still holds the sums of its previous patch.
  histograms.assign(static_cast<size_t>(rows + 2) * stride, 0.F);
  const float inverse = 1.F / static_cast<float>(cellSize);
  const float half = static_cast<float>(cellSize) / 2;
  const int width = cols * cellSize;
  const int lastColumn = grey.cols - 1;
  const int lastRow = grey.rows - 1;
  for (int y = 0; y < rows * cellSize; ++y) {
    const uchar* up = grey.ptr<uchar>(std::max(y - 1, 0));
    const uchar* down = grey.ptr<uchar>(std::min(y + 1, lastRow));
    const uchar* row = grey.ptr<uchar>(y);
    // The pixel's centre measured in cells from the centre of cell 0. With 4-pixel cells, y = 0
    // gives (0.5 - 2) / 4 = -0.375, so y0 is -1 and wy1 is 0.625: the border row takes 0.375 of
    // the magnitude and the first cell row 0.625.
    const float cy = (static_cast<float>(y) + 0.5F - half) * inverse;
    const int y0 = cvFloor(cy);
    const float wy1 = cy - static_cast<float>(y0);
    float* top = histograms.data() + static_cast<size_t>(y0 + 1) * stride;
    for (int x = 0; x < width; ++x) {
      // At the patch's edge the missing neighbour is replaced by the pixel itself. Pixels right of
      // the last whole cell cast no vote but still serve as neighbours.
      const int dx = row[std::min(x + 1, lastColumn)] - row[std::max(x - 1, 0)];
      const int dy = down[x] - up[x];
      if (dx == 0 && dy == 0)
        continue;
      const auto fx = static_cast<float>(dx);
      const auto fy = static_cast<float>(dy);
      const float magnitude = std::sqrt(fx * fx + fy * fy);
      const int bin = binAt(dx, dy);
      const float cx = (static_cast<float>(x) + 0.5F - half) * inverse;
      const int x0 = cvFloor(cx);
      const float wx1 = cx - static_cast<float>(x0);
      // The + 1 skips the border cell, so x0 = -1 is a valid index; bins steps to the next cell
      // and stride to the next row.
      float* cell = top + static_cast<std::ptrdiff_t>(x0 + 1) * bins + bin;
      cell[0] += (1 - wy1) * (1 - wx1) * magnitude;
      cell[bins] += (1 - wy1) * wx1 * magnitude;
      cell[stride] += wy1 * (1 - wx1) * magnitude;
      cell[stride + bins] += wy1 * wx1 * magnitude;
    }
  }
}

// The mean brightness of each cell, from -0.5 (black) to 0.5 (white).
void cellBrightness(const cv::Mat& grey, int cellSize, cv::Mat& brightness) {
  const int rows = brightness.rows;
  const int cols = brightness.cols;
  thread_local std::vector<int> sums;
  sums.assign(cols, 0);
  // An all-white cell sums to 255 * cellSize^2, which this brings to 1 before 0.5 is taken off.
  const float scale = 1.F / (255.F * static_cast<float>(cellSize * cellSize));
  for (int cy = 0; cy < rows; ++cy) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = cy * cellSize; y < (cy + 1) * cellSize; ++y) {
      const uchar* row = grey.ptr<uchar>(y);
      for (int cx = 0; cx < cols; ++cx)
        for (int x = cx * cellSize; x < (cx + 1) * cellSize; ++x)
          sums[cx] += row[x];
    }
    auto* out = brightness.ptr<float>(cy);
    for (int cx = 0; cx < cols; ++cx)
      out[cx] = static_cast<float>(sums[cx]) * scale - 0.5F;
  }
}

} // namespace

void hogFeatures(const cv::Mat& grey, int cellSize, std::vector<cv::Mat>& channels) {
  CV_Assert(grey.type() == CV_8UC1 && cellSize >= 1 && grey.rows >= cellSize &&
            grey.cols >= cellSize);
  // Whole cells only: the remainder of the division is left out at the right and bottom.
  const int rows = grey.rows / cellSize;
  const int cols = grey.cols / cellSize;
  // Kept per thread, so repeated calls reuse the memory without sharing it between threads.
  thread_local std::vector<float> histograms;
  thread_local std::vector<float> energy;
  cellHistograms(grey, cellSize, rows, cols, histograms);
  const int stride = (cols + 2) * bins;

  // The contrast-insensitive gradient energy of each cell, its border
  // repeating the grid's edge.
  const int energyStride = cols + 2;
  energy.assign(static_cast<size_t>(rows + 2) * energyStride, 0.F);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const float* h = histograms.data() + static_cast<std::ptrdiff_t>(y + 1) * stride +
                       static_cast<std::ptrdiff_t>(x + 1) * bins;
      float sum = 0;
      for (int o = 0; o < orientations; ++o) {
        // Opposite directions are added before squaring, so the energy ignores which side of an
        // edge is brighter.
        const float both = h[o] + h[o + orientations];
        sum += both * both;
      }
      energy[(y + 1) * energyStride + x + 1] = sum;
    }
  // Side columns first: the row copies below take whole rows, border cells included, and so fill
  // the four corners too.
  for (int y = 1; y <= rows; ++y) {
    energy[static_cast<size_t>(y) * energyStride] =
        energy[static_cast<size_t>(y) * energyStride + 1];
    energy[y * energyStride + cols + 1] = energy[y * energyStride + cols];
  }
  std::copy_n(energy.begin() + energyStride, energyStride, energy.begin());
  std::copy_n(energy.begin() + static_cast<std::ptrdiff_t>(rows) * energyStride, energyStride,
              energy.begin() + static_cast<std::ptrdiff_t>(rows + 1) * energyStride);

  channels.resize(hogChannels);
  std::array<float*, hogChannels> out{};
  for (int k = 0; k < hogChannels; ++k) {
    // The flat index y * cols + x used below needs each channel's rows to lie back to back.
    channels[k].create(rows, cols, CV_32F);
    out[k] = channels[k].ptr<float>();
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // The four 2 x 2 blocks of cells that hold this one.
      std::array<float, 4> norm{};
      int k = 0;
      for (int by = 0; by <= 1; ++by)
        for (int bx = 0; bx <= 1; ++bx) {
          // The block's top left cell in bordered coordinates. As this cell is at (y + 1, x + 1)
          // there, by and bx of 0 or 1 make it each of the block's four corners in turn.
          const float* e =
              energy.data() + static_cast<std::ptrdiff_t>(y + by) * energyStride + x + bx;
          // The small constant keeps the root above zero where the patch is flat.
          norm[k++] = 1.F / std::sqrt(e[0] + e[1] + e[energyStride] + e[energyStride + 1] + 1e-4F);
        }
      const float* cell = histograms.data() + static_cast<std::ptrdiff_t>(y + 1) * stride +
                          static_cast<std::ptrdiff_t>(x + 1) * bins;
      const int at = y * cols + x;
      std::array<float, 4> texture{};
      for (int o = 0; o < bins; ++o) {
        float sensitive = 0;
        for (int n = 0; n < 4; ++n) {
          // Capped separately for each block; four terms of at most 0.2, halved, leave a channel
          // at 0.4 or less.
          const float v = std::min(cell[o] * norm[n], truncation);
          sensitive += v;
          texture[n] += v;
        }
        out[o][at] = 0.5F * sensitive;
      }
      for (int o = 0; o < orientations; ++o) {
        float insensitive = 0;
        // Added before the cap, so this is not the sum of the two signed channels: 0.15 and 0.15
        // count as 0.2 here, not 0.3.
        for (int n = 0; n < 4; ++n)
          insensitive += std::min((cell[o] + cell[o + orientations]) * norm[n], truncation);
        out[bins + o][at] = 0.5F * insensitive;
      }
      // Channels 27..30, one per block: the sum over all 18 bins, at most 18 * 0.2 * 0.2357, about
      // 0.85.
      for (int n = 0; n < 4; ++n)
        out[bins + orientations + n][at] = 0.2357F * texture[n];
    }
  }
  // Takes the grid's size from the channel, which must therefore be created by now.
  cellBrightness(grey, cellSize, channels[hogChannels - 1]);
}

} // namespace objtrack
