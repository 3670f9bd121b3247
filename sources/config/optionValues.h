// The values of the options that the command line and configuration files
// both take: trackers and feature types by their rows' names, thresholds,
// rectangles, and the feature type a tracker settles on.
#pragma once

#include "config/runOptions.h"
#include "tracker/camshiftkalman.h"
#include "tracker/stepTracker.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace objtrack {

// The tracker of a row's name ("classic", "robust", ...); false for others.
bool parseTracker(const std::string& name, TrackerKind& kind);

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& names);

// A feature type's name, or auto (empty: the tracker chooses).
bool parseFeatureChoice(const std::string& name, std::optional<featureType>& feature);

// The names --feature takes with kind: the feature types', and auto where
// kind chooses.
std::string featureChoices(TrackerKind kind);

// Each tracker's default feature type is its row's (robust's auto, classic's
// hue); only the trackers that choose take auto.
// featureNamed: a feature type was asked for. Empty, or what is wrong.
std::string settleFeature(RunOptions& options, bool featureNamed, const std::string& featureLabel,
                          const std::string& trackerLabel);

// A whole number from 0 to high into field; empty, or what is wrong with value.
std::string takeThreshold(const std::string& value, long high, int& field);

// A named feature type by its row's name ("hue", ...); false for others.
bool parseFeature(const std::string& name, featureType& feature);
// The name parseFeature takes for feature.
std::string featureName(featureType feature);
// featureName, or "auto" for the choice left to the tracker.
std::string featureName(const std::optional<featureType>& feature);
// The tracker's row's name ("classic", "robust", ...); empty for a kind none has.
std::string trackerName(TrackerKind kind);
// "X,Y,W,H" with W and H above 0; false for anything else.
bool parseRect(const std::string& text, cv::Rect& rect);

} // namespace objtrack
