// Procedural textures for the evaluation clips: fractal noise, stripes,
// checks, dots, grain and shading, each drawn from the generator it is given
// so a clip comes out the same on every run.
#pragma once

#include <opencv2/core.hpp>

namespace objtrack::eval {

// Fractal value noise in [0, 1] (CV_32F): octaves of random grids of cell
// pixels, each half the cell and half the weight of the last.
cv::Mat fractalNoise(cv::Size size, double cell, int octaves, cv::RNG& rng);

// Each pixel between colour a (noise 0) and b (noise 1).
cv::Mat blend(const cv::Mat& noise, const cv::Scalar& a, const cv::Scalar& b);

// Stripes of period pixels turned by degrees, alternating a and b, with soft edges.
cv::Mat stripes(cv::Size size, double period, double degrees, const cv::Scalar& a,
                const cv::Scalar& b);

cv::Mat checks(cv::Size size, int cell, const cv::Scalar& a, const cv::Scalar& b);

// Dots of radius on a ground, scattered at random.
cv::Mat dots(cv::Size size, int count, int radius, const cv::Scalar& ground, const cv::Scalar& dot,
             cv::RNG& rng);

// Multiplies each pixel by 1 - depth + depth * noise of cell pixels: stains and wear.
void mottle(cv::Mat& image, double cell, double depth, cv::RNG& rng);

// Gaussian grain of sigma levels.
void grain(cv::Mat& image, double sigma, cv::RNG& rng);

// A light from one side: the far side darker by depth (0..1), along degrees.
void shade(cv::Mat& image, double degrees, double depth);

// The colour of OpenCV's 8-bit HSV triple (hue 0..179).
cv::Scalar hsv(int hue, int saturation, int value);

} // namespace objtrack::eval
