#include "tracker/robustTracker.h"

#include "colour/poolOrder.h"
#include "tracker/frameFormat.h"
#include "tracker/hogFeatures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace objtrack {

namespace {

// The least share a cue counts with in the confidence.
const double leastShare = 1e-3;

cv::Point whole(cv::Point2f point) { return {cvRound(point.x), cvRound(point.y)}; }

cv::Point2f centreOf(const cv::Rect& window) {
  return {static_cast<float>(window.x) + static_cast<float>(window.width) / 2,
          static_cast<float>(window.y) + static_cast<float>(window.height) / 2};
}

cv::Rect windowAround(cv::Point2f centre, cv::Size2f size) {
  const int width = std::max(1, cvRound(size.width));
  const int height = std::max(1, cvRound(size.height));
  return {cvRound(centre.x - static_cast<float>(width) / 2),
          cvRound(centre.y - static_cast<float>(height) / 2), width, height};
}

// bgr's region of size around centre shrunk to out by area, the frame's edge
// repeated where the region leaves it.
void shrinkByArea(const cv::Mat& bgr, cv::Point2f centre, cv::Size2f size, cv::Size out,
                  cv::Mat& into) {
  const cv::Rect region = windowAround(centre, size);
  const cv::Rect inside = region & frameRect(bgr.size());
  if (inside == region) {
    cv::resize(bgr(region), into, out, 0, 0, cv::INTER_AREA);
    return;
  }
  cv::Mat cut;
  if (inside.empty())
    cut = cv::Mat(region.size(), bgr.type(), cv::Scalar::all(0));
  else
    cv::copyMakeBorder(bgr(inside), cut, inside.y - region.y, region.br().y - inside.br().y,
                       inside.x - region.x, region.br().x - inside.br().x, cv::BORDER_REPLICATE);
  cv::resize(cut, into, out, 0, 0, cv::INTER_AREA);
}

// bgr's region of size around centre sampled bilinearly at out's pixels, the
// frame's edge repeated where the region leaves it.
void sampleBilinear(const cv::Mat& bgr, cv::Point2f centre, cv::Size2f size, cv::Size out,
                    cv::Mat& into) {
  const double sx = size.width / out.width;
  const double sy = size.height / out.height;
  const cv::Matx23d toSource(sx, 0, centre.x - size.width / 2 + 0.5 * sx - 0.5, 0, sy,
                             centre.y - size.height / 2 + 0.5 * sy - 0.5);
  cv::warpAffine(bgr, into, cv::Mat(toSource), out, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);
}

// A size of about area pixels in the shape of shape, whole cells on each
// side and at least minCells of them.
cv::Size cellAligned(cv::Size2f shape, double area, int cell, int minCells) {
  const double factor = std::sqrt(area / std::max(1.0, static_cast<double>(shape.area())));
  const auto side = [&](float length) {
    return std::max(minCells, cvRound(length * factor / cell)) * cell;
  };
  return {side(shape.width), side(shape.height)};
}

// The scale search's rows: row i the cell features of the region of size
// times factor i around middle of source, resampled to model.
class ScaleRows : public cv::ParallelLoopBody {
public:
  ScaleRows(const cv::Mat& source, cv::Point2f middle, cv::Size2f size, cv::Size model,
            int cellSize, const std::vector<double>& factors, cv::Mat& samples)
      : source(source), middle(middle), size(size), model(model), cellSize(cellSize),
        factors(factors), samples(samples) {}

  void operator()(const cv::Range& range) const override {
    takenOver(this);
    cv::Mat sample;
    cv::Mat grey;
    std::vector<cv::Mat> cells;
    const int perChannel = samples.cols / hogChannels;
    for (int i = range.start; i < range.end; ++i) {
      shrinkByArea(source, middle, size * static_cast<float>(factors[static_cast<size_t>(i)]),
                   model, sample);
      cv::cvtColor(sample, grey, cv::COLOR_BGR2GRAY);
      hogFeatures(grey, cellSize, cells);
      for (int k = 0; k < hogChannels; ++k)
        cells[k].reshape(1, 1).copyTo(
            samples.row(i).colRange(k * perChannel, (k + 1) * perChannel));
    }
    handedOver(this);
  }

private:
  const cv::Mat& source;
  cv::Point2f middle;
  cv::Size2f size;
  cv::Size model;
  int cellSize;
  const std::vector<double>& factors;
  cv::Mat& samples;
};

} // namespace

void CentreFilter::reset(cv::Point2f centre, cv::Point2f velocity) {
  filter.init(4, 2, 0, CV_32F);
  filter.transitionMatrix = constantVelocityTransition();
  cv::setIdentity(filter.measurementMatrix);
  // Process noise well above the measurement noise: the corrected centre
  // stays within a pixel or two of the measured one, and the velocity is
  // learnt within a few steps, so the next search starts where the target goes.
  filter.processNoiseCov =
      (cv::Mat_<float>(4, 4) << 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4);
  cv::setIdentity(filter.measurementNoiseCov, cv::Scalar::all(1));
  cv::setIdentity(filter.errorCovPost, cv::Scalar::all(10));
  filter.statePost = (cv::Mat_<float>(4, 1) << centre.x, centre.y, velocity.x, velocity.y);
  filter.statePost.copyTo(filter.statePre);
}

cv::Point2f CentreFilter::position() const {
  return {filter.statePost.at<float>(0), filter.statePost.at<float>(1)};
}

void CentreFilter::holdInside(cv::Size frame) {
  auto& state = filter.statePost;
  state.at<float>(0) = std::clamp(state.at<float>(0), 0.F, static_cast<float>(frame.width - 1));
  state.at<float>(1) = std::clamp(state.at<float>(1), 0.F, static_cast<float>(frame.height - 1));
  state.copyTo(filter.statePre);
}

cv::Point2f CentreFilter::predict(cv::Size frame) {
  filter.predict();
  holdInside(frame);
  return position();
}

cv::Point2f CentreFilter::correct(cv::Point2f measured) {
  filter.correct((cv::Mat_<float>(2, 1) << measured.x, measured.y));
  return position();
}

cv::Point2f CentreFilter::coast(cv::Size frame, double decay) {
  filter.statePost.at<float>(2) *= static_cast<float>(decay);
  filter.statePost.at<float>(3) *= static_cast<float>(decay);
  holdInside(frame);
  return position();
}

RobustTracker::RobustTracker(const TrackerSettings& settings)
    : params(settings.robust), requested(settings.feature), validity(settings.thresholds) {
  params.check();
}

void RobustTracker::setThresholds(const HsvThresholds& thresholds) { validity = thresholds; }

featureType RobustTracker::feature() const {
  if (started)
    return model.feature().reportedAs;
  return requested.value_or(HUE);
}

cv::Rect RobustTracker::windowAt(cv::Point2f centre) const {
  return windowAround(centre, targetSize()) & frameRect(frameSize);
}

void RobustTracker::start(const cv::Mat& frame, const cv::Rect& target) {
  const cv::Mat bgr = bgrOf(frame, converted);
  frameSize = bgr.size();
  const cv::Rect inside = targetInside(bgr, target);
  const FeatureCandidate chosen =
      requested ? namedCandidate(*requested) : chooseFeature(bgr, inside, thresholds());
  model.build(bgr, inside, chosen, thresholds());
  projection.setModel(model.likelihood(), chosen.layout);

  position = centreOf(inside);
  baseTarget = cv::Size2f(inside.size());
  scale = 1;
  const float grown =
      static_cast<float>(params.context) * (baseTarget.width + baseTarget.height) / 2;
  baseWindow = baseTarget + cv::Size2f(grown, grown);
  const int cell = params.cellSize;
  patchSize = cellAligned(baseWindow, params.templateArea, cell, 4);
  const double cellsPerPixel = patchSize.width / (baseWindow.width * cell);
  const double sigma =
      std::sqrt(static_cast<double>(baseTarget.area())) * cellsPerPixel * params.outputSigma;
  translation.reset({patchSize.width / cell, patchSize.height / cell}, std::max(sigma, 0.5),
                    params.lambda);
  scaleModel = cellAligned(baseTarget, params.scaleArea, cell, 2);
  scaleSearch.reset(params.scales, params.scaleStep, params.scaleSigma, params.lambda);

  std::vector<cv::Mat> features;
  translationFeatures(bgr, position, features);
  translation.learn(features, 1);
  const cv::Mat colour = colourResponse(translation.grid());
  startDensity = std::max(1e-3F, colour.at<float>(colour.rows / 2, colour.cols / 2));
  scaleSearch.learn(scaleSamples(bgr, position), 1);

  filter.reset(position);
  confidentSteps = 0;
  foundSteps = 0;
  started = true;
  lost = false;
}

void RobustTracker::adaptTo(cv::Size frame) {
  frameSize = frame;
  position.x = std::clamp(position.x, 0.F, static_cast<float>(frame.width - 1));
  position.y = std::clamp(position.y, 0.F, static_cast<float>(frame.height - 1));
  filter.reset(position);
}

// The filter's cell features of the window around centre, leaving patch
// (and its back projection, probability) behind. Sampled bilinearly at every
// size: averaging by area tracked no better, and for a large window it cost
// most of a step.
void RobustTracker::translationFeatures(const cv::Mat& bgr, cv::Point2f centre,
                                        std::vector<cv::Mat>& features) {
  const cv::Size2f window = baseWindow * static_cast<float>(scale);
  sampleBilinear(bgr, centre, window, patchSize, patch);
  cv::cvtColor(patch, grey, cv::COLOR_BGR2GRAY);
  hogFeatures(grey, params.cellSize, features);
}

// Per cell of the grid, the mean of the colour model's likelihood over a
// target-sized window centred there (the colour score of Staple).
cv::Mat RobustTracker::colourResponse(cv::Size grid) {
  projection.compute(patch, thresholds(), probability);
  const double pixelsPerPatch = patchSize.width / baseWindow.width;
  const cv::Size box(std::max(1, cvRound(baseTarget.width * pixelsPerPatch)),
                     std::max(1, cvRound(baseTarget.height * pixelsPerPatch)));
  cv::Mat likelihood;
  probability.convertTo(likelihood, CV_32F, 1.0 / 255);
  cv::boxFilter(likelihood, likelihood, -1, box, cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
  cv::Mat response;
  cv::resize(likelihood, response, grid, 0, 0, cv::INTER_AREA);
  return response;
}

// One row per scale factor: the cell features of the target's window at
// that size around centre.
cv::Mat RobustTracker::scaleSamples(const cv::Mat& bgr, cv::Point2f centre) {
  const std::vector<double>& factors = scaleSearch.factors();
  // Every size is shrunk by area, which smooths each as much as it shrinks
  // it, lest some look sharper than their neighbours and the search prefer
  // them. A target far larger than the samples is first sampled once,
  // bilinearly, its largest size's region at twice the samples' scale, to
  // bound the cost; all sizes then share that one picture.
  const auto largest = static_cast<float>(factors.back());
  const cv::Size2f smallest = targetSize() * static_cast<float>(factors.front());
  const bool large = smallest.width > 3.F * static_cast<float>(scaleModel.width) ||
                     smallest.height > 3.F * static_cast<float>(scaleModel.height);
  cv::Point2f middle = centre;
  float perPixel = 1; // the source's pixels per pixel of the frame
  if (large) {
    const cv::Size2f shrunk = cv::Size2f(scaleModel) * (2 * largest);
    const cv::Size into(cvCeil(shrunk.width), cvCeil(shrunk.height));
    sampleBilinear(bgr, centre, targetSize() * largest, into, pyramid);
    middle = {static_cast<float>(into.width) / 2, static_cast<float>(into.height) / 2};
    perPixel = static_cast<float>(into.width) / (targetSize().width * largest);
  }
  const cv::Mat& source = large ? pyramid : bgr;
  const int perChannel =
      (scaleModel.width / params.cellSize) * (scaleModel.height / params.cellSize);
  cv::Mat samples(static_cast<int>(factors.size()), perChannel * hogChannels, CV_32F);
  const ScaleRows rows{source,  middle, targetSize() * perPixel, scaleModel, params.cellSize,
                       factors, samples};
  // The sizes are independent: each is a row of its own, on OpenCV's pool.
  handedOver(&rows);
  cv::parallel_for_(cv::Range(0, static_cast<int>(factors.size())), rows);
  takenOver(&rows);
  return samples;
}

// The filter and the colour model searched from a window around from: where
// their merged response peaks, and how sure that is.
Sighting RobustTracker::look(const cv::Mat& bgr, cv::Point2f from) {
  std::vector<cv::Mat> features;
  translationFeatures(bgr, from, features);
  cv::Mat response;
  translation.respond(features, response);
  const cv::Mat colour = colourResponse(response.size());
  cv::Mat merged;
  cv::addWeighted(response, 1 - params.colourWeight, colour, params.colourWeight, 0, merged);
  const cv::Point2f peak = subCellPeak(merged);
  const double pixelsPerCell = params.cellSize * baseWindow.width * scale / patchSize.width;
  // The unmoved target's cell: integer halves, as the filter centres its response.
  const cv::Point unmoved(response.cols / 2, response.rows / 2);
  Sighting sighting;
  sighting.centre = from + (peak - cv::Point2f(unmoved)) * static_cast<float>(pixelsPerCell);
  sighting.centre.x = std::clamp(sighting.centre.x, 0.F, static_cast<float>(frameSize.width - 1));
  sighting.centre.y = std::clamp(sighting.centre.y, 0.F, static_cast<float>(frameSize.height - 1));
  const cv::Point cellAt(std::clamp(cvRound(peak.x), 0, response.cols - 1),
                         std::clamp(cvRound(peak.y), 0, response.rows - 1));
  sighting.peak = response.at<float>(cellAt);
  sighting.density = colour.at<float>(cellAt) / startDensity;
  sighting.energy = peakEnergy(response);
  const cv::Rect window = windowAt(sighting.centre);
  sighting.similarity = window.empty() ? 0 : model.similarity(bgr, window, thresholds());
  sighting.confidence = confidenceOf(sighting);
  return sighting;
}

double RobustTracker::confidenceOf(const Sighting& sighting) const {
  const double peakShare = std::clamp(sighting.peak / params.usualPeak, 0.0, 1.0);
  const double energyShare = std::clamp(sighting.energy / params.usualEnergy, 0.0, 1.0);
  const double similarityShare = std::clamp((sighting.similarity - params.leastSimilarity) /
                                                (params.fullSimilarity - params.leastSimilarity),
                                            0.0, 1.0);
  // Colours like the target's but too few of them (a patch of a few pixels,
  // or a window on the occluder) do not make it.
  const double densityShare = std::clamp((sighting.density - params.leastDensity) /
                                             (params.fullDensity - params.leastDensity),
                                         0.0, 1.0);
  const double colourShare = std::min(similarityShare, densityShare);
  // A weighted geometric mean: each cue can veto the others, as a target
  // hidden behind something textured may still ring the filter, and a
  // look-alike may match the colours.
  const double total = params.peakWeight + params.energyWeight + params.similarityWeight;
  const auto part = [&](double share, double weight) {
    return std::pow(std::max(share, leastShare), weight / total);
  };
  return part(peakShare, params.peakWeight) * part(energyShare, params.energyWeight) *
         part(colourShare, params.similarityWeight);
}

// The candidate centres where the colour model's back projection over region
// is heaviest in windows of the target's size, the heaviest first.
std::vector<cv::Point2f> RobustTracker::heaviestNear(const cv::Mat& bgr, const cv::Rect& region,
                                                     int count) {
  std::vector<cv::Point2f> centres;
  if (count <= 0 || region.empty())
    return centres;
  projection.compute(bgr(region), thresholds(), probability);
  const cv::Size size(std::clamp(cvRound(targetSize().width), 1, region.width),
                      std::clamp(cvRound(targetSize().height), 1, region.height));
  const std::vector<cv::Rect> windows =
      wholeFrame.heaviestWindows(probability, size, count, cv::Rect(cv::Point(), region.size()));
  std::transform(
      windows.begin(), windows.end(), std::back_inserter(centres),
      [&](const cv::Rect& window) { return centreOf(window) + cv::Point2f(region.tl()); });
  return centres;
}

// The better of two sightings: the surer, less a penalty for distance from
// the prediction, so that a look-alike further off has to be clearly surer.
bool RobustTracker::better(const Sighting& candidate, const Sighting& than,
                           cv::Point2f predicted) const {
  const double diagonal = std::hypot(targetSize().width, targetSize().height);
  const auto score = [&](const Sighting& s) {
    return s.confidence -
           params.distancePenalty * std::min(cv::norm(s.centre - predicted) / diagonal, 4.0);
  };
  return score(candidate) > score(than);
}

// From the prediction; when that is not sure enough to learn from, also from
// the heaviest colour windows around it, for a target that moved further
// than the filter's window reaches.
Sighting RobustTracker::follow(const cv::Mat& bgr, cv::Point2f predicted) {
  Sighting best = look(bgr, predicted);
  if (best.confidence >= params.learnAbove)
    return best;
  const cv::Size2f reach = targetSize() * static_cast<float>(params.searchReach);
  const cv::Rect region = windowAround(predicted, reach) & frameRect(frameSize);
  for (const cv::Point2f& centre : heaviestNear(bgr, region, params.candidatesNear)) {
    const Sighting sighting = look(bgr, centre);
    if (better(sighting, best, predicted))
      best = sighting;
  }
  return best;
}

// Where the target was last predicted, then the heaviest windows of the
// colour model's back projection over the whole frame: the best sighting if
// the surest of them.
Sighting RobustTracker::reacquire(const cv::Mat& bgr, cv::Point2f predicted) {
  Sighting best = look(bgr, predicted);
  for (const cv::Point2f& centre : heaviestNear(bgr, frameRect(frameSize), params.candidates)) {
    const Sighting sighting = look(bgr, centre);
    if (better(sighting, best, predicted))
      best = sighting;
  }
  return best;
}

// A confident step's content taught to the filters and the colour model.
void RobustTracker::learnAt(const cv::Mat& bgr, bool sizeStep) {
  std::vector<cv::Mat> features;
  translationFeatures(bgr, position, features);
  translation.learn(features, params.filterRate);
  if (sizeStep)
    scaleSearch.learn(scaleSamples(bgr, position), params.scaleRate);
  const cv::Rect window = windowAt(position);
  if (window.empty())
    return;
  model.learn(bgr, window, thresholds(), params.colourRate);
  if (++confidentSteps % params.surroundingsEvery == 0) {
    model.learnSurroundings(bgr, window, thresholds(), params.surroundingsRate,
                            params.surroundingsGap);
    projection.setModel(model.likelihood(), model.feature().layout);
  }
}

// The step's record: what was seen, the prediction, the filter's estimate,
// and the target's window where it is now held to be.
TrackStep RobustTracker::recordOf(const Sighting& sighting, cv::Point2f predicted,
                                  cv::Point2f corrected) const {
  TrackStep result;
  result.measured = whole(sighting.centre);
  result.predicted = whole(predicted);
  result.corrected = whole(corrected);
  result.window = windowAt(position);
  result.box = cv::RotatedRect(position, targetSize(), 0);
  result.confidence = sighting.confidence;
  result.lost = lost;
  return result;
}

TrackStep RobustTracker::found(const cv::Mat& bgr, const Sighting& sighting,
                               cv::Point2f predicted) {
  // A target taken back far from the estimate starts its motion afresh.
  if (lost &&
      cv::norm(sighting.centre - predicted) > std::max(targetSize().width, targetSize().height))
    filter.reset(sighting.centre);
  const cv::Point2f corrected = filter.correct(sighting.centre);
  position = sighting.centre;
  lost = false;
  const bool sizeStep = ++foundSteps % params.scaleEvery == 0;
  const double factor = sizeStep ? scaleSearch.bestFactor(scaleSamples(bgr, position)) : 1;
  const double bounded = std::clamp(scale * factor, params.minScale, params.maxScale);
  const double largest =
      std::min(frameSize.width / baseTarget.width, frameSize.height / baseTarget.height);
  scale = std::min(bounded, std::max(params.minScale, largest));
  if (sighting.confidence >= params.learnAbove)
    learnAt(bgr, sizeStep);
  return recordOf(sighting, predicted, corrected);
}

// The target is not held: the estimate coasts and nothing is learnt.
TrackStep RobustTracker::missed(const Sighting& sighting, cv::Point2f predicted) {
  lost = true;
  position = filter.coast(frameSize, params.coastDecay);
  return recordOf(sighting, predicted, position);
}

// The frame as the step reads it, BGR; the tracker must have started.
cv::Mat RobustTracker::frameToStep(const cv::Mat& frame) {
  if (!started)
    CV_Error(cv::Error::StsError, "the robust tracker steps only after start");
  return bgrOf(frame, converted);
}

TrackStep RobustTracker::step(const cv::Mat& frame) { return stepOn(frameToStep(frame)); }

TrackStep RobustTracker::stepOn(const cv::Mat& bgr) {
  if (bgr.size() != frameSize)
    adaptTo(bgr.size());
  const cv::Point2f predicted = filter.predict(frameSize);
  // While lost, the target is taken back only by a surer sighting than
  // keeps it.
  const Sighting sighting = lost ? reacquire(bgr, predicted) : follow(bgr, predicted);
  const double holdsFrom = lost ? params.recoverAbove : params.lostBelow;
  return sighting.confidence >= holdsFrom ? found(bgr, sighting, predicted)
                                          : missed(sighting, predicted);
}

// The colour model's back projection of the whole frame, as the step left the model.
StepResult RobustTracker::shownStep(const cv::Mat& frame) {
  const cv::Mat bgr = frameToStep(frame);
  StepResult result{stepOn(bgr), cv::Mat(), cv::Mat()};
  projection.compute(bgr, thresholds(), result.probability);
  return result;
}

} // namespace objtrack
