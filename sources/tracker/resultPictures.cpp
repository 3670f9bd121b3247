#include "tracker/resultPictures.h"

#include "tracker/camshiftkalman.h"
#include "tracker/frameFormat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace objtrack {

namespace {

// A picture is mostly read next by another thread (the writer's encoders) or
// copied by the window system, not here: its bytes are streamed past the cache.
// That also spares reading in a destination last held by another core, which
// made the copy three times as slow.
void streamCopy(const cv::Mat& from, cv::Mat& to) {
  const std::size_t bytes = from.total() * from.elemSize();
  const auto* source = from.ptr<std::uint8_t>();
  auto* target = to.ptr<std::uint8_t>();
  std::size_t done = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<std::uintptr_t>(target) % 16 == 0) {
    constexpr std::size_t block = 64;
    for (; done + block <= bytes; done += block)
      for (std::size_t lane = 0; lane < block; lane += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(target + done + lane),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done + lane)));
    _mm_sfence();
  }
#endif
  std::memcpy(target + done, source + done, bytes - done);
}

} // namespace

cv::Mat hueChart(const cv::Mat& hist, int histSize) {
  cv::Mat histimg = cv::Mat::zeros(640, 480, CV_8UC3);
  const int binW = histimg.cols / histSize;
  cv::Mat buf(1, histSize, CV_8UC3);
  for (int i = 0; i < histSize; ++i)
    buf.at<cv::Vec3b>(i) = cv::Vec3b(cv::saturate_cast<uchar>(i * 180.0 / histSize), 255, 255);
  cv::cvtColor(buf, buf, cv::COLOR_HSV2BGR);
  for (int i = 0; i < histSize; ++i) {
    const int val =
        cv::saturate_cast<int>(static_cast<float>(histimg.rows) * hist.at<float>(i) / 255);
    const cv::Vec3b colour = buf.at<cv::Vec3b>(i);
    cv::rectangle(histimg, cv::Point(i * binW, histimg.rows),
                  cv::Point((i + 1) * binW, histimg.rows - val),
                  cv::Scalar(colour[0], colour[1], colour[2]), -1, cv::LINE_8);
  }
  return histimg;
}

cv::Mat& ResultPictures::copyOf(const cv::Mat& frame) {
  auto free = std::find_if(buffers.begin(), buffers.end(),
                           [](const cv::Mat& buffer) { return !isShared(buffer); });
  if (free == buffers.end())
    free = buffers.emplace(buffers.end());
  cv::Mat& picture = *free;
  picture.create(frame.size(), frame.type());
  if (frame.isContinuous() && picture.isContinuous())
    streamCopy(frame, picture);
  else
    frame.copyTo(picture);
  return picture;
}

const cv::Mat& ResultPictures::track(const cv::Mat& frame, const TrackStep& step) {
  cv::Mat& picture = copyOf(frame);
  cv::circle(picture, step.measured, 2, cv::Scalar(255, 0, 0), 2, cv::LINE_AA);
  cv::circle(picture, step.predicted, 2, cv::Scalar(0, 255, 0), 2, cv::LINE_AA);
  cv::circle(picture, step.corrected, 2, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
  cv::rectangle(picture, step.window, cv::Scalar(0, 0, 255), 3, cv::LINE_AA);
  return picture;
}

// The text stands at x = rows / 2, y = cols / 4: the row count gives x.
const cv::Mat& ResultPictures::lost(const cv::Mat& frame) {
  cv::Mat& picture = copyOf(frame);
  cv::putText(picture, "Target Lost", cv::Point(picture.rows / 2, picture.cols / 4),
              cv::FONT_HERSHEY_PLAIN, 2.0, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
  return picture;
}

} // namespace objtrack
