#include "tracker/featureTypes.h"

#include <algorithm>
#include <array>

namespace objtrack {

namespace {

const int hueBins = 200;

// Every value the least circular rotation of an 8-bit code can take.
const std::array<float, 36> pattern36 = {0,  1,  3,  5,  7,  9,  11, 13, 15,  17,  19,  21,
                                         23, 25, 27, 29, 31, 37, 39, 43, 45,  47,  51,  53,
                                         55, 59, 61, 63, 85, 87, 91, 95, 111, 119, 127, 255};

// One bin per rotation-invariant LBP code.
std::vector<float> lbpEdges() {
  std::vector<float> edges(pattern36.begin(), pattern36.end());
  edges.push_back(256);
  return edges;
}

std::vector<float> uniformEdges(float low, float high) { return {low, high}; }

// Saturation runs up to 256 so that fully saturated pixels count.
// LBP_HUE takes 30 hue bins: 180 / 30 gives every bin the same six hue values,
// and 30 x 36 bins stay filled enough from a target of a few thousand pixels.
// The ten saturation bins of LBP_SATURATION_HUE are 25.6 wide, so each holds
// 25 or 26 of the values 0..255 and the top one ends with 255.
std::vector<FeatureCandidate> rows() {
  return {
      {"hue", HUE, {{0}, {hueBins}, {uniformEdges(0, 180)}, true, false}, HUE},
      {"saturation-hue",
       SATURATION_HUE,
       {{0, 1}, {hueBins, 100}, {uniformEdges(0, 180), uniformEdges(0, 256)}, true, false},
       SATURATION_HUE},
      // Brightness for what hue and saturation miss: black, white, grey.
      {"value",
       std::nullopt,
       {{0, 2}, {1, 32}, {uniformEdges(0, 180), uniformEdges(0, 256)}, true, false},
       SATURATION_HUE},
      {"saturation-value",
       std::nullopt,
       {{0, 1, 2},
        {1, 8, 16},
        {uniformEdges(0, 180), uniformEdges(0, 256), uniformEdges(0, 256)},
        true,
        false},
       SATURATION_HUE},
      {"lbp-hue",
       LBP_HUE,
       {{0, 2}, {30, 36}, {evenEdges(30, 180), lbpEdges()}, false, true},
       LBP_HUE},
      // Texture alone, for objects whose colour says nothing.
      {"lbp",
       std::nullopt,
       {{0, 2}, {1, 36}, {evenEdges(1, 180), lbpEdges()}, false, true},
       LBP_HUE},
      {"lbp-saturation-hue",
       LBP_SATURATION_HUE,
       {{0, 1, 2}, {50, 10, 36}, {evenEdges(50, 180), evenEdges(10, 256), lbpEdges()}, false, true},
       LBP_SATURATION_HUE},
      {"lbp-saturation",
       std::nullopt,
       {{0, 1, 2}, {1, 8, 36}, {evenEdges(1, 180), evenEdges(8, 256), lbpEdges()}, false, true},
       LBP_SATURATION_HUE},
  };
}

} // namespace

const std::vector<FeatureCandidate>& featureCandidates() {
  static const std::vector<FeatureCandidate> table = rows();
  return table;
}

const FeatureCandidate& namedCandidate(featureType type) {
  const std::vector<FeatureCandidate>& table = featureCandidates();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const FeatureCandidate& row) { return row.type == type; });
  if (found != table.end())
    return *found;
  CV_Error(cv::Error::StsBadArg, "unknown feature type " + std::to_string(type));
}

const FeatureCandidate* candidateNamed(const std::string& name) {
  const std::vector<FeatureCandidate>& table = featureCandidates();
  const auto found = std::find_if(table.begin(), table.end(), [&](const FeatureCandidate& row) {
    return row.type && row.name == name;
  });
  return found == table.end() ? nullptr : &*found;
}

std::vector<std::string> featureTypeNames() {
  std::vector<std::string> names;
  for (const FeatureCandidate& row : featureCandidates())
    if (row.type)
      names.push_back(row.name);
  return names;
}

} // namespace objtrack
