/*
 * Turns option text into typed values and back, mostly by looking names up in the tracker and
 * feature tables. The parse functions report failure as false and write their output only on
 * success. settleFeature and takeThreshold instead return the error text, empty when all is well.
 */
#include "config/optionValues.h"

#include "config/configFile.h"
#include "tracker/featureTypes.h"
#include "tracker/trackerKinds.h"

#include <algorithm>
#include <climits>

namespace objtrack {

bool parseTracker(const std::string& name, TrackerKind& kind) {
  const TrackerRow* row = trackerNamed(name);
  if (row == nullptr)
    return false;
  kind = row->kind;
  return true;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // The i == 0 test comes first, so a single name gets no " or ". Three names are joined by ", "
  // and then " or ".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

namespace {

// A row without a default feature marks a tracker that chooses for itself; a kind with no row does
// not choose.
bool choosesFeature(TrackerKind kind) {
  const TrackerRow* row = trackerOf(kind);
  return row != nullptr && !row->defaultFeature;
}

} // namespace

bool parseFeatureChoice(const std::string& name, std::optional<featureType>& feature) {
  featureType named = HUE;
  if (name == "auto")
    feature.reset();
  else if (parseFeature(name, named))
    feature = named;
  else
    return false;
  return true;
}

std::string featureChoices(TrackerKind kind) {
  const std::string named = listed(featureTypeNames());
  return choosesFeature(kind) ? "auto, " + named : named;
}

std::string settleFeature(RunOptions& options, bool featureNamed, const std::string& featureLabel,
                          const std::string& trackerLabel) {
  if (!featureNamed)
    options.feature = defaultFeature(options.tracker);
  // Runs after the default is filled in, so it judges both an asked-for auto and a defaulted one.
  if (!options.feature && !choosesFeature(options.tracker))
    return featureLabel + " auto needs " + trackerLabel + " " + listed(choosingTrackerNames());
  return std::string();
}

// The cast to int keeps the value only while high itself fits an int.
std::string takeThreshold(const std::string& value, long high, int& field) {
  long parsed = 0;
  if (!parseWholeNumber(value, 0, high, parsed))
    return "takes a whole number from 0 to " + std::to_string(high) + ", not '" + value + "'";
  field = static_cast<int>(parsed);
  return std::string();
}

bool parseFeature(const std::string& name, featureType& feature) {
  const FeatureCandidate* row = candidateNamed(name);
  if (row == nullptr)
    return false;
  feature = *row->type;
  return true;
}

std::string featureName(featureType feature) {
  const std::vector<FeatureCandidate>& rows = featureCandidates();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const FeatureCandidate& row) { return row.type == feature; });
  return found == rows.end() ? std::string() : found->name;
}

// For "10,20,30,40" the commas at 2, 5 and 8 end the first three fields, and the last field runs
// to the end of the text. rect is written only once all four have parsed.
bool parseRect(const std::string& text, cv::Rect& rect) {
  long values[4] = {0, 0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos)
      return false;
    // Half of int's range keeps x + width within int: twice 1073741823 is 2147483646.
    const long low = i < 2 ? INT_MIN / 2 : 1;
    if (!parseWholeNumber(text.substr(start, comma - start), low, INT_MAX / 2, values[i]))
      return false;
    start = comma + 1;
  }
  rect = cv::Rect(static_cast<int>(values[0]), static_cast<int>(values[1]),
                  static_cast<int>(values[2]), static_cast<int>(values[3]));
  return true;
}

std::string featureName(const std::optional<featureType>& feature) {
  return feature ? featureName(*feature) : std::string("auto");
}

std::string trackerName(TrackerKind kind) {
  const TrackerRow* row = trackerOf(kind);
  return row == nullptr ? std::string() : row->name;
}

} // namespace objtrack
