/*
 * Paints 8-bit BGR textures and wears them. blend turns a field of 0 to 1, such as the wave of
 * stripes or fractalNoise, into colours; mottle, grain and shade change a finished picture in
 * place. The random ones advance the caller's generator, so repeating a picture takes the same
 * seed and the same order of calls.
 */
#include "textures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace objtrack::eval {

// An octave whose cell has fallen below 1 pixel is left out: from cell 4, four octaves give cells
// 4, 2 and 1 with weights 1, 0.5 and 0.25, and the sum is divided by 1.75. At least one octave
// must run, so cell must be 1 or more and octaves positive.
cv::Mat fractalNoise(cv::Size size, double cell, int octaves, cv::RNG& rng) {
  cv::Mat sum(size, CV_32F, cv::Scalar(0));
  double weight = 1;
  double total = 0;
  for (int octave = 0; octave < octaves && cell >= 1; ++octave) {
    const cv::Size grid(std::max(2, static_cast<int>(size.width / cell) + 2),
                        std::max(2, static_cast<int>(size.height / cell) + 2));
    cv::Mat coarse(grid, CV_32F);
    rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat fine;
    cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
    sum += fine * weight;
    total += weight;
    weight /= 2;
    cell /= 2;
  }
  sum /= total;
  cv::Mat clipped;
  // Cubic interpolation can overshoot the grid's values, so the sum may leave 0 to 1.
  cv::max(cv::min(sum, 1.0), 0.0, clipped);
  return clipped;
}

cv::Mat blend(const cv::Mat& noise, const cv::Scalar& a, const cv::Scalar& b) {
  cv::Mat channels[3];
  for (int c = 0; c < 3; ++c)
    channels[c] = noise * (b[c] - a[c]) + a[c];
  cv::Mat merged, out;
  cv::merge(channels, 3, merged);
  merged.convertTo(out, CV_8UC3);
  return out;
}

cv::Mat stripes(cv::Size size, double period, double degrees, const cv::Scalar& a,
                const cv::Scalar& b) {
  const double radians = degrees * CV_PI / 180.0;
  const double dx = std::cos(radians);
  const double dy = std::sin(radians);
  cv::Mat phase(size, CV_32F);
  for (int y = 0; y < size.height; ++y) {
    float* row = phase.ptr<float>(y);
    for (int x = 0; x < size.width; ++x) {
      // x * dx + y * dy is the distance across the stripes, so 0 degrees gives upright ones. One
      // period holds a stripe of each colour.
      const double wave = std::sin(2 * CV_PI * (x * dx + y * dy) / period);
      // A steep sigmoid: stripes with edges a pixel or two soft.
      row[x] = static_cast<float>(0.5 + 0.5 * std::tanh(4 * wave));
    }
  }
  return blend(phase, a, b);
}

cv::Mat checks(cv::Size size, int cell, const cv::Scalar& a, const cv::Scalar& b) {
  cv::Mat out(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const cv::Scalar& colour = ((x / cell + y / cell) % 2 == 0) ? a : b;
      out.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]),
                    cv::saturate_cast<uchar>(colour[2]));
    }
  return out;
}

cv::Mat dots(cv::Size size, int count, int radius, const cv::Scalar& ground, const cv::Scalar& dot,
             cv::RNG& rng) {
  cv::Mat out(size, CV_8UC3, ground);
  // Radii vary by a third either way: uniform leaves out its upper bound, hence the + 1, and
  // radius 9 gives 6 to 12.
  for (int i = 0; i < count; ++i)
    cv::circle(out, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)),
               std::max(1, radius + rng.uniform(-radius / 3, radius / 3 + 1)), dot, cv::FILLED,
               cv::LINE_AA);
  return out;
}

void mottle(cv::Mat& image, double cell, double depth, cv::RNG& rng) {
  const cv::Mat noise = fractalNoise(image.size(), cell, 4, rng);
  cv::Mat factor = noise * depth + (1 - depth);
  cv::Mat factors[3] = {factor, factor, factor};
  cv::Mat factor3, scaled;
  cv::merge(factors, 3, factor3);
  image.convertTo(scaled, CV_32FC3);
  cv::multiply(scaled, factor3, scaled);
  scaled.convertTo(image, CV_8UC3);
}

void grain(cv::Mat& image, double sigma, cv::RNG& rng) {
  cv::Mat noise(image.size(), CV_16SC3);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
  cv::Mat sum;
  // Summed in signed 16 bits so that negative results survive until the conversion back clips
  // them: 250 + 10 becomes 255, and 3 - 8 becomes 0.
  cv::add(image, noise, sum, cv::noArray(), CV_16SC3);
  sum.convertTo(image, CV_8UC3);
}

void shade(cv::Mat& image, double degrees, double depth) {
  const double radians = degrees * CV_PI / 180.0;
  const double dx = std::cos(radians);
  const double dy = std::sin(radians);
  const double reachOf = std::abs(dx) * image.cols + std::abs(dy) * image.rows;
  for (int y = 0; y < image.rows; ++y) {
    cv::Vec3b* row = image.ptr<cv::Vec3b>(y);
    for (int x = 0; x < image.cols; ++x) {
      // Runs from -0.5 to 0.5 over the picture, as reachOf is its extent along the direction. At 0
      // degrees, 200 columns and depth 0.4, the factor falls from 1 at x 0 to 0.8 at x 100.
      const double along = ((x - image.cols / 2.0) * dx + (y - image.rows / 2.0) * dy) / reachOf;
      const double factor = 1 - depth * (along + 0.5);
      for (int c = 0; c < 3; ++c)
        row[x][c] = cv::saturate_cast<uchar>(row[x][c] * factor);
    }
  }
}

cv::Scalar hsv(int hue, int saturation, int value) {
  // One pixel through OpenCV's own conversion: hue 60 with saturation and value 255 gives green,
  // (0, 255, 0) in BGR.
  const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(hue, saturation, value));
  cv::Mat bgr;
  cv::cvtColor(one, bgr, cv::COLOR_HSV2BGR);
  const cv::Vec3b p = bgr.at<cv::Vec3b>(0, 0);
  return cv::Scalar(p[0], p[1], p[2]);
}

} // namespace objtrack::eval
