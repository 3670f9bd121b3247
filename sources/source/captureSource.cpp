/*
 * Forwards to one cv::VideoCapture; the constructor only stores the device index, and open()
 * acquires the camera.
 */
#include "source/captureSource.h"

namespace objtrack {

CaptureSource::CaptureSource(int device) : device(device) {}

bool CaptureSource::open() { return capture.open(device); }

bool CaptureSource::isOpened() const { return capture.isOpened(); }

double CaptureSource::fps() const { return capture.get(cv::CAP_PROP_FPS); }

double CaptureSource::position() const { return capture.get(cv::CAP_PROP_POS_FRAMES); }

// Success with an empty frame also counts as failure.
bool CaptureSource::read(cv::Mat& frame) { return capture.read(frame) && !frame.empty(); }

} // namespace objtrack
