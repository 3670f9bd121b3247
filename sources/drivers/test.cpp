/*
 * Runs the two LBP operators on an image file and the bit rotation helpers on byte values, and
 * prints the distinct results, which unique gathers at the front of each array.
 */
#include "drivers/test.h"

#include "drivers/helpers.h"
#include "texture/LBP.h"

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cstdio>
#include <vector>

namespace objtrack {

void testGetLBP(int argc, char** argv, Display& display) {
  if (argc <= 1) {
    std::printf("program [image name]\n");
    return;
  }
  cv::Mat image = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
  // Read a second time because each operator overwrites the image it is given with its codes.
  cv::Mat img = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
  getLBP(image);
  getLBPRI(img);
  display.imshow("LBP", image);
  display.imshow("LBPRI", img);
  cv::imwrite("soccer_LBP.jpg", image);
  cv::imwrite("soccer_LBPRI.jpg", img);

  const int N = img.cols * img.rows;
  std::vector<uchar> ptr(N);
  int k = 0;
  for (int i = 0; i < img.rows; ++i) {
    const uchar* row = img.ptr<uchar>(i);
    for (int j = 0; j < img.cols; ++j)
      ptr[k++] = row[j];
  }
  const int n = unique(ptr.data(), N);
  for (int i = 0; i < n; ++i)
    std::printf("%d ", ptr[i]);
  std::printf("%d\n", n);
  display.waitKey(0);
}

void testBinary() {
  uchar x = 28;
  printBinary(x);
  std::printf("x = %d\n", x);
  // 28 is 00011100; rotated left by five places it becomes 10000011, which is 131.
  x = move(x, 5);
  printBinary(x);
  std::printf("x = %d\n", x);

  std::array<uchar, 256> p{};
  for (int i = 0; i < 256; ++i) {
    auto code = static_cast<uchar>(i);
    p[i] = minRotation(code);
  }
  const int n = unique(p.data(), 256);
  for (int i = 0; i < n; ++i)
    std::printf("%d ", p[i]);
}

} // namespace objtrack
