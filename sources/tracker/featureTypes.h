// The feature types a target model is built from, one row each: the name the
// program, its configuration files, the library and Python know it by, its
// enumerator where it has one, its histogram layout, and the named type it is
// reported as. Every row is a candidate of the robust tracker's choice.
#pragma once

#include "colour/backProjection.h"
#include "tracker/camshiftkalman.h"

#include <optional>
#include <string>
#include <vector>

namespace objtrack {

// A histogram layout a target may be modelled with. Rows without an
// enumerator share their planes with the named type they are reported as
// (the closest one), and only the robust tracker's choice takes them.
struct FeatureCandidate {
  std::string name;
  std::optional<featureType> type;
  HistogramLayout layout;
  featureType reportedAs = HUE;
};

// Every row, cheapest back projection first.
const std::vector<FeatureCandidate>& featureCandidates();

// The row of a named feature type; raises cv::Exception (StsBadArg) for a
// value without one.
const FeatureCandidate& namedCandidate(featureType type);

// The row a program name ("hue", ...) names; null for others and for the
// rows without an enumerator.
const FeatureCandidate* candidateNamed(const std::string& name);

// The names of the rows with an enumerator, in the rows' order.
std::vector<std::string> featureTypeNames();

} // namespace objtrack
