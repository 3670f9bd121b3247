/*
 * Guards the robust tracker's settings and makes them reachable by name. One table pairs each name
 * with a pointer to its member, int or double, and both setting and reading go through it. Setting
 * by name tests only that the name exists and that an int field gets a whole number; the permitted
 * ranges are left to check, which tuneRobustParams runs once after all its values are in.
 */
#include "tracker/robustParams.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <string>

namespace objtrack {

namespace {

// The message is put together only on failure. name may list several fields tested together, in
// which case the message does not tell which of them was out of range.
void require(bool holds, const char* name, const char* range) {
  if (!holds)
    CV_Error(cv::Error::StsOutOfRange, std::string("RobustParams::") + name + " must be " + range);
}

// NaN fails both comparisons and so is no share.
bool share(double value) { return value >= 0 && value <= 1; }

} // namespace

// Raises at the first rule that does not hold, so later ones go unreported. The conditions state
// what must be true, which makes a NaN in a field they compare fail as well.
void RobustParams::check() const {
  require(context >= 0 && context <= 4, "context", "within 0..4");
  require(templateArea >= 256 && templateArea <= 1 << 20, "templateArea", "within 256..2^20");
  require(cellSize >= 1 && cellSize <= 16, "cellSize", "within 1..16");
  require(outputSigma > 0 && outputSigma <= 1, "outputSigma", "above 0 and at most 1");
  require(lambda > 0, "lambda", "above 0");
  require(share(filterRate) && share(scaleRate) && share(colourRate),
          "filterRate, scaleRate and colourRate", "within 0..1");
  require(surroundingsEvery >= 1, "surroundingsEvery", "at least 1");
  require(share(surroundingsRate) && share(surroundingsGap), "surroundingsRate and surroundingsGap",
          "within 0..1");
  require(share(colourWeight), "colourWeight", "within 0..1");
  // Odd, so that the scales have a middle one with equally many on either side.
  require(scales >= 3 && scales % 2 == 1 && scales <= 65, "scales", "odd, within 3..65");
  require(scaleStep > 1 && scaleStep <= 1.5, "scaleStep", "above 1 and at most 1.5");
  require(scaleArea >= 64 && scaleArea <= 1 << 16, "scaleArea", "within 64..2^16");
  require(scaleSigma > 0, "scaleSigma", "above 0");
  require(scaleEvery >= 1 && scaleEvery <= 16, "scaleEvery", "within 1..16");
  require(minScale > 0 && minScale <= 1 && maxScale >= 1, "minScale and maxScale",
          "within 0..1 and at least 1");
  require(peakWeight >= 0 && energyWeight >= 0 && similarityWeight >= 0, "the confidence weights",
          "at least 0");
  require(share(learnAbove) && share(lostBelow) && share(recoverAbove),
          "learnAbove, lostBelow and recoverAbove", "within 0..1");
  require(usualPeak > 0 && usualEnergy > 0, "usualPeak and usualEnergy", "above 0");
  // Strictly greater, so that the span between the two limits is never zero.
  require(leastDensity >= 0 && fullDensity > leastDensity, "leastDensity and fullDensity",
          "0 <= leastDensity < fullDensity");
  require(leastSimilarity >= 0 && fullSimilarity > leastSimilarity && fullSimilarity <= 1,
          "leastSimilarity and fullSimilarity", "0 <= leastSimilarity < fullSimilarity <= 1");
  require(candidates >= 0 && candidates <= 16 && candidatesNear >= 0 && candidatesNear <= 16,
          "candidates and candidatesNear", "within 0..16");
  require(searchReach >= 1 && searchReach <= 20, "searchReach", "within 1..20");
  require(distancePenalty >= 0, "distancePenalty", "at least 0");
  require(share(coastDecay), "coastDecay", "within 0..1");
}

// A new field needs a row here before it can be set or read by name. The alternative the member
// pointer holds, int or double, follows from the field's declared type and decides how
// setRobustParam treats a value.
const std::vector<RobustParamField>& robustParamFields() {
  static const std::vector<RobustParamField> fields{
      {"context", &RobustParams::context},
      {"templateArea", &RobustParams::templateArea},
      {"cellSize", &RobustParams::cellSize},
      {"outputSigma", &RobustParams::outputSigma},
      {"lambda", &RobustParams::lambda},
      {"filterRate", &RobustParams::filterRate},
      {"scaleRate", &RobustParams::scaleRate},
      {"colourRate", &RobustParams::colourRate},
      {"surroundingsEvery", &RobustParams::surroundingsEvery},
      {"surroundingsRate", &RobustParams::surroundingsRate},
      {"surroundingsGap", &RobustParams::surroundingsGap},
      {"colourWeight", &RobustParams::colourWeight},
      {"scales", &RobustParams::scales},
      {"scaleStep", &RobustParams::scaleStep},
      {"scaleArea", &RobustParams::scaleArea},
      {"scaleSigma", &RobustParams::scaleSigma},
      {"scaleEvery", &RobustParams::scaleEvery},
      {"minScale", &RobustParams::minScale},
      {"maxScale", &RobustParams::maxScale},
      {"usualPeak", &RobustParams::usualPeak},
      {"usualEnergy", &RobustParams::usualEnergy},
      {"leastSimilarity", &RobustParams::leastSimilarity},
      {"fullSimilarity", &RobustParams::fullSimilarity},
      {"leastDensity", &RobustParams::leastDensity},
      {"fullDensity", &RobustParams::fullDensity},
      {"peakWeight", &RobustParams::peakWeight},
      {"energyWeight", &RobustParams::energyWeight},
      {"similarityWeight", &RobustParams::similarityWeight},
      {"learnAbove", &RobustParams::learnAbove},
      {"lostBelow", &RobustParams::lostBelow},
      {"recoverAbove", &RobustParams::recoverAbove},
      {"candidates", &RobustParams::candidates},
      {"candidatesNear", &RobustParams::candidatesNear},
      {"searchReach", &RobustParams::searchReach},
      {"distancePenalty", &RobustParams::distancePenalty},
      {"coastDecay", &RobustParams::coastDecay},
  };
  return fields;
}

std::string setRobustParam(RobustParams& params, const std::string& name, double value) {
  const std::vector<RobustParamField>& fields = robustParamFields();
  // Compares text with text, exactly and with regard to case.
  const auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const RobustParamField& f) { return name == f.name; });
  if (field == fields.end())
    return "no parameter of the robust tracker is named '" + name + "'";
  if (const auto* whole = std::get_if<int RobustParams::*>(&field->member)) {
    // The range test stands first and is negated so that NaN is refused too; a value out of int's
    // range must never reach the cast below, where the result would be undefined. 3.0 is taken as
    // 3, 2.5 is refused.
    if (!(value >= INT_MIN && value <= INT_MAX) || value != std::floor(value)) {
      // A stream prints 2.5 as 2.5, where std::to_string would give 2.500000.
      std::ostringstream text;
      text << name << " takes a whole number, not '" << value << "'";
      return text.str();
    }
    params.*(*whole) = static_cast<int>(value);
    return std::string();
  }
  // Stored as it comes, whatever its range: a caller that sets values one by one has to call check
  // afterwards.
  params.*std::get<double RobustParams::*>(field->member) = value;
  return std::string();
}

double robustParamValue(const RobustParams& params, const RobustParamField& field) {
  // The lambda is instantiated for both kinds of member pointer; an int widens to double without
  // loss.
  return std::visit([&](auto member) { return static_cast<double>(params.*member); }, field.member);
}

void tuneRobustParams(RobustParams& params, const std::map<std::string, double>& tuning) {
  // The map hands over names in alphabetical order, not the caller's. A refused entry ends the
  // loop, and the values stored before it remain in params.
  for (const auto& [name, value] : tuning) {
    const std::string wrong = setRobustParam(params, name, value);
    if (!wrong.empty())
      CV_Error(cv::Error::StsBadArg, wrong);
  }
  // Left until the end because some rules tie two fields together. Moving leastDensity and
  // fullDensity from 0.2 and 0.6 to 0.05 and 0.1 sets fullDensity first, and for a moment 0.1
  // stands below 0.2; a check after each value would refuse a valid pair.
  params.check();
}

} // namespace objtrack
