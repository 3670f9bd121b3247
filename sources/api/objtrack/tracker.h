// objtrack as a library: the colour-histogram CamShift and Kalman tracker
// behind OpenCV's cv::Tracker interface, so that a program written for
// cv::TrackerCSRT runs on it by changing the line that creates the tracker:
//
//   cv::Ptr<cv::Tracker> tracker = objtrack::Tracker::create();
//   tracker->init(frame, box);
//   bool found = tracker->update(frame, box);
//
// Frames are 8-bit grey, BGR or BGRA images, as cv::VideoCapture gives them.
// Bad input (an empty frame, another frame type, a box with no pixel in the
// frame, update before init) raises cv::Exception saying what is wrong.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <map>
#include <string>
#include <vector>

// What libobjtrack exports: this interface, and no other symbol of the library.
#define OBJTRACK_EXPORT __attribute__((visibility("default")))

namespace objtrack {

// How a tracker is made. The defaults are those of the objtrack program.
struct TrackerParams {
  enum class Kind {
    CLASSIC, // one colour (or colour and texture) histogram, CamShift and a Kalman filter
    ROBUST,  // the tracker that guards against losing the target
  };
  enum class Feature {
    HUE,                // hue alone
    SATURATION_HUE,     // hue and saturation
    LBP_HUE,            // hue and the rotation-invariant LBP code of the brightness
    LBP_SATURATION_HUE, // hue, saturation and that LBP code
    AUTO,               // chosen from the target and its surroundings (robust tracker only)
    DEFAULT,            // the tracker's own, as the program's: HUE for the classic
                        // tracker, AUTO for the robust one
  };

  Kind kind = Kind::CLASSIC;
  Feature feature = Feature::DEFAULT;
  // A pixel counts for the model and the search when its value (V of HSV) lies
  // between vMin and vMax and its saturation is at least sMin; each 0 to
  // thresholdTop, the top of the program's trackbars.
  static constexpr int thresholdTop = 256;
  int vMin = 10;
  int vMax = 256;
  int sMin = 0;
};

// The trackers and feature types by the names the objtrack program gives them
// (--tracker, --feature), read from the tables the program reads: every
// tracker the library holds (built in, or added to it by the program that
// links it), in their order, and the feature types with "auto" last.
OBJTRACK_EXPORT std::vector<std::string> trackerNames();
OBJTRACK_EXPORT std::vector<std::string> featureNames();
// False, and kind or feature untouched, for a name none has.
OBJTRACK_EXPORT bool kindNamed(const std::string& name, TrackerParams::Kind& kind);
OBJTRACK_EXPORT bool featureNamed(const std::string& name, TrackerParams::Feature& feature);
// The name of a kind or a feature; empty for a value none has (and DEFAULT).
OBJTRACK_EXPORT std::string nameOf(TrackerParams::Kind kind);
OBJTRACK_EXPORT std::string nameOf(TrackerParams::Feature feature);
// What Feature::DEFAULT stands for with a kind: HUE for the classic tracker,
// AUTO for the robust one, the only kind that takes AUTO. Raises
// cv::Exception for a kind no tracker has.
OBJTRACK_EXPORT TrackerParams::Feature defaultFeatureOf(TrackerParams::Kind kind);

// The robust tracker's tuning: each of its parameters by the name that
// objtrack --robust-params files give it, with its default.
OBJTRACK_EXPORT std::map<std::string, double> robustParamDefaults();

// Everything one update found, in pixels of the frame.
struct StepRecord {
  cv::Point measured;  // the centre the CamShift search found
  cv::Point predicted; // the Kalman filter's prediction of the centre
  cv::Point corrected; // the filter's correction by the measurement
  cv::Rect window;     // the search's final window (update's box)
  cv::RotatedRect box; // the oriented box around the object
  bool lost = false;   // the target was not found (update returned false)
  // How sure the step is that its window holds the object, from 0 to 1. The
  // classic tracker's is the share of the model's back projection its window holds.
  double confidence = 0;
};

class OBJTRACK_EXPORT Tracker : public cv::Tracker {
public:
  // A tracker as params say; raises cv::Exception for parameters it cannot
  // take (such as a feature of AUTO for the classic tracker, or a robust
  // tracker where none is built in).
  static cv::Ptr<Tracker> create(const TrackerParams& params = TrackerParams());
  // The same, the robust tracker tuned: values by the names of
  // robustParamDefaults(), the others at their defaults. Raises cv::Exception
  // for a name no parameter has, a fraction for a whole parameter, a value
  // out of its range, or a tuning for another tracker.
  static cv::Ptr<Tracker> create(const TrackerParams& params,
                                 const std::map<std::string, double>& tuning);

  // Builds the model of the object inside boundingBox (clipped to the frame)
  // and centres the motion model on it; a later init takes a new object.
  void init(cv::InputArray image, const cv::Rect& boundingBox) override = 0;
  // Tracks the object into image. True and boundingBox set to the search
  // window when it was found; false and boundingBox untouched when lost.
  bool update(cv::InputArray image, cv::Rect& boundingBox) override = 0;

  // The record of the last update since init; raises cv::Exception before it.
  virtual const StepRecord& lastStep() const = 0;
  virtual const TrackerParams& params() const = 0;
};

} // namespace objtrack
