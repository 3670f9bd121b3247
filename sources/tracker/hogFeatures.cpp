#include "tracker/hogFeatures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace objtrack {

namespace {

constexpr int orientations = 9;
constexpr float truncation = 0.2F;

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

// Per pixel the gradient's magnitude and its signed orientation bin (0..17),
// found as the direction with the largest projection, as in the original.
void gradients(const cv::Mat& grey, cv::Mat& magnitude, cv::Mat& bin) {
  const Directions& unit = directions();
  magnitude.create(grey.size(), CV_32F);
  bin.create(grey.size(), CV_8U);
  const int rows = grey.rows;
  const int cols = grey.cols;
  for (int y = 0; y < rows; ++y) {
    const uchar* up = grey.ptr<uchar>(std::max(y - 1, 0));
    const uchar* down = grey.ptr<uchar>(std::min(y + 1, rows - 1));
    const uchar* row = grey.ptr<uchar>(y);
    auto* mag = magnitude.ptr<float>(y);
    auto* orientation = bin.ptr<uchar>(y);
    for (int x = 0; x < cols; ++x) {
      const float dx =
          static_cast<float>(row[std::min(x + 1, cols - 1)]) - static_cast<float>(row[std::max(x - 1, 0)]);
      const float dy = static_cast<float>(down[x]) - static_cast<float>(up[x]);
      float best = 0;
      int bestBin = 0;
      for (int o = 0; o < orientations; ++o) {
        const float dot = unit.x[o] * dx + unit.y[o] * dy;
        if (dot > best) {
          best = dot;
          bestBin = o;
        } else if (-dot > best) {
          best = -dot;
          bestBin = o + orientations;
        }
      }
      mag[x] = std::sqrt(dx * dx + dy * dy);
      orientation[x] = static_cast<uchar>(bestBin);
    }
  }
}

// The 18 orientation histograms of each cell, every pixel shared between the
// four cells nearest to it by bilinear weights.
void cellHistograms(const cv::Mat& magnitude, const cv::Mat& bin, int cellSize,
                    std::vector<cv::Mat>& histograms) {
  const int cellRows = magnitude.rows / cellSize;
  const int cellCols = magnitude.cols / cellSize;
  histograms.assign(2 * orientations, cv::Mat());
  for (cv::Mat& h : histograms)
    h = cv::Mat::zeros(cellRows, cellCols, CV_32F);
  const float half = static_cast<float>(cellSize) / 2;
  for (int y = 0; y < cellRows * cellSize; ++y) {
    const float cy = (static_cast<float>(y) + 0.5F - half) / static_cast<float>(cellSize);
    const int y0 = cvFloor(cy);
    const float wy1 = cy - static_cast<float>(y0);
    const auto* mag = magnitude.ptr<float>(y);
    const uchar* orientation = bin.ptr<uchar>(y);
    for (int x = 0; x < cellCols * cellSize; ++x) {
      const float cx = (static_cast<float>(x) + 0.5F - half) / static_cast<float>(cellSize);
      const int x0 = cvFloor(cx);
      const float wx1 = cx - static_cast<float>(x0);
      cv::Mat& h = histograms[orientation[x]];
      const float m = mag[x];
      const auto add = [&](int cyi, int cxi, float weight) {
        if (cyi >= 0 && cyi < cellRows && cxi >= 0 && cxi < cellCols)
          h.at<float>(cyi, cxi) += weight * m;
      };
      add(y0, x0, (1 - wy1) * (1 - wx1));
      add(y0, x0 + 1, (1 - wy1) * wx1);
      add(y0 + 1, x0, wy1 * (1 - wx1));
      add(y0 + 1, x0 + 1, wy1 * wx1);
    }
  }
}

} // namespace

void hogFeatures(const cv::Mat& grey, int cellSize, std::vector<cv::Mat>& channels) {
  CV_Assert(grey.type() == CV_8UC1 && cellSize >= 1 && grey.rows >= cellSize &&
            grey.cols >= cellSize);
  cv::Mat magnitude;
  cv::Mat bin;
  gradients(grey, magnitude, bin);
  std::vector<cv::Mat> histograms;
  cellHistograms(magnitude, bin, cellSize, histograms);
  const int rows = histograms[0].rows;
  const int cols = histograms[0].cols;

  // The gradient energy of each cell, contrast-insensitive.
  cv::Mat energy = cv::Mat::zeros(rows, cols, CV_32F);
  for (int o = 0; o < orientations; ++o) {
    const cv::Mat both = histograms[o] + histograms[o + orientations];
    energy += both.mul(both);
  }
  cv::Mat padded;
  cv::copyMakeBorder(energy, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);

  channels.assign(hogChannels, cv::Mat());
  for (cv::Mat& c : channels)
    c = cv::Mat::zeros(rows, cols, CV_32F);
  std::array<float, 2 * orientations> cell{};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      // The four 2 x 2 blocks of cells that hold this one.
      std::array<float, 4> norm{};
      int k = 0;
      for (int by = 0; by <= 1; ++by)
        for (int bx = 0; bx <= 1; ++bx) {
          const float sum = padded.at<float>(y + by, x + bx) + padded.at<float>(y + by, x + bx + 1) +
                            padded.at<float>(y + by + 1, x + bx) +
                            padded.at<float>(y + by + 1, x + bx + 1);
          norm[k++] = 1.F / std::sqrt(sum + 1e-4F);
        }
      for (int o = 0; o < 2 * orientations; ++o)
        cell[o] = histograms[o].at<float>(y, x);
      std::array<float, 4> texture{};
      for (int o = 0; o < 2 * orientations; ++o) {
        float sensitive = 0;
        for (int n = 0; n < 4; ++n) {
          const float v = std::min(cell[o] * norm[n], truncation);
          sensitive += v;
          texture[n] += v;
        }
        channels[o].at<float>(y, x) = 0.5F * sensitive;
      }
      for (int o = 0; o < orientations; ++o) {
        float insensitive = 0;
        for (int n = 0; n < 4; ++n)
          insensitive += std::min((cell[o] + cell[o + orientations]) * norm[n], truncation);
        channels[2 * orientations + o].at<float>(y, x) = 0.5F * insensitive;
      }
      for (int n = 0; n < 4; ++n)
        channels[3 * orientations + n].at<float>(y, x) = 0.2357F * texture[n];
    }
  }
  cv::Mat brightness;
  cv::resize(grey(cv::Rect(0, 0, cols * cellSize, rows * cellSize)), brightness, cv::Size(cols, rows),
             0, 0, cv::INTER_AREA);
  brightness.convertTo(channels[hogChannels - 1], CV_32F, 1.0 / 255, -0.5);
}

} // namespace objtrack
