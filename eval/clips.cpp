/*
 * Builds the synthetic evaluation clips, each made of a fixed background, a scene function that
 * draws the moving parts for a given frame, and a camera function that degrades the finished
 * picture. makeClip looks a name up in the table of makers and runs that maker, which seeds its
 * own generator and paints the background and the parts once; Clip::render then composes one frame
 * on demand. Positions follow from the frame number and the captured values, so frames can be
 * rendered in any order. The true boxes come from the canvas's owner plane, which the camera does
 * not touch.
 */
#include "clips.h"

#include "textures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

namespace objtrack::eval {

// Draws the scene on a fresh canvas, so nothing carries over from another frame. With withTarget
// false the scenes leave out the tracked object alone and the rest stays as it was; the target box
// is then empty. It is also empty when something in front hides the object whole.
ClipFrame Clip::render(int frame, bool withTarget) const {
  Canvas canvas(background);
  scene(frame, canvas, withTarget);
  ClipFrame out;
  // Two separate clones are needed, because copies of a cv::Mat share their pixels: the camera
  // writes into image, and clean must keep the picture as it was drawn.
  out.clean = canvas.image().clone();
  out.image = canvas.image().clone();
  camera(frame, out.image);
  out.target = canvas.boxOf(TARGET);
  if (hasLookAlike)
    out.lookAlike = canvas.boxOf(LOOK_ALIKE);
  return out;
}

namespace {

const cv::Size frameSize(clipWidth, clipHeight);

// Time through the clip, 0 on the first frame and 1 on the last.
double along(int frame, int frames) { return frames > 1 ? frame / (frames - 1.0) : 0.0; }

// The phase counts in cycles, not radians: a phase of 0.25 starts the wave at its peak of 1. With
// t running from 0 to 1, cycles is the number of swings over the whole clip, whatever its length.
double wave(double t, double cycles, double phase = 0) {
  return std::sin(2 * CV_PI * (cycles * t + phase));
}

// A generator of its own for each frame, so frames can be drawn in any order.
cv::RNG frameRng(std::uint64_t seed, int frame) {
  // Seed and frame together fix the state, so a frame gets the same noise however often it is
  // rendered. Seed 101 and frame 2 give 101000303 + 15838 + 1 = 101016142.
  return cv::RNG(seed * 1000003ULL + static_cast<std::uint64_t>(frame) * 7919ULL + 1);
}

cv::Mat roundedShape(cv::Size size, int radius) {
  cv::Mat shape(size, CV_8U, cv::Scalar(0));
  // The radius is held to half the shorter side, or the two bars below would get negative sizes.
  // For 70 by 50 and radius 8 the bars are 54 by 50 and 70 by 34, and discs around (8, 8), (61,
  // 8), (8, 41) and (61, 41) fill the corners between them. Radius 0 gives the plain rectangle.
  const int r = std::min({radius, size.width / 2, size.height / 2});
  cv::rectangle(shape, cv::Rect(r, 0, size.width - 2 * r, size.height), 255, cv::FILLED);
  cv::rectangle(shape, cv::Rect(0, r, size.width, size.height - 2 * r), 255, cv::FILLED);
  for (const cv::Point& c :
       {cv::Point(r, r), cv::Point(size.width - 1 - r, r), cv::Point(r, size.height - 1 - r),
        cv::Point(size.width - 1 - r, size.height - 1 - r)})
    cv::circle(shape, c, r, 255, cv::FILLED, cv::LINE_8);
  return shape;
}

// The half axes are one pixel short of half the size, which keeps the outline inside the patch.
// Both sides must be at least 2, as cv::ellipse rejects negative axes.
cv::Mat ellipseShape(cv::Size size) {
  cv::Mat shape(size, CV_8U, cv::Scalar(0));
  cv::ellipse(shape, cv::Point(size.width / 2, size.height / 2),
              cv::Size(size.width / 2 - 1, size.height / 2 - 1), 0, 0, 360, 255, cv::FILLED);
  return shape;
}

Part part(cv::Mat texture, cv::Mat shape) {
  Part p;
  p.texture = std::move(texture);
  p.shape = std::move(shape);
  return p;
}

// The part is taken by value, so the caller's keeps its own pose and can be placed again on the
// next frame. The copy shares the texture and the mask, which makes placing cheap.
Part placed(Part p, cv::Point2d centre, double degrees = 0, double scaleX = 1, double scaleY = 1) {
  p.pose = poseOf(p.texture.size(), centre, degrees, scaleX, scaleY);
  return p;
}

// A texture of one of several kinds in two colours, for clutter.
cv::Mat anyTexture(cv::Size size, const cv::Scalar& a, const cv::Scalar& b, cv::RNG& rng) {
  cv::Mat out;
  // The upper bound of an integer cv::RNG::uniform is excluded, so this draws 0 to 3, and 3 goes
  // to the default branch.
  switch (rng.uniform(0, 4)) {
  case 0:
    out = stripes(size, rng.uniform(5.0, 18.0), rng.uniform(0.0, 180.0), a, b);
    break;
  case 1:
    out = checks(size, rng.uniform(4, 14), a, b);
    break;
  case 2:
    out = dots(size, size.area() / 150 + 3, rng.uniform(2, 6), a, b, rng);
    break;
  default:
    out = blend(fractalNoise(size, rng.uniform(6.0, 30.0), 4, rng), a, b);
    break;
  }
  mottle(out, 40, 0.25, rng);
  return out;
}

// The colours clutter is drawn in: a hue from the list, saturation and value in ranges.
struct Palette {
  std::vector<int> hues;
  int saturationLow, saturationHigh;
  int valueLow, valueHigh;

  cv::Scalar pick(cv::RNG& rng) const {
    // The list of hues must not be empty, since an index is drawn from it. The hue is then moved
    // by -4 to 4, and 180 is added before the remainder so that it wraps round the colour circle:
    // hue 0 moved by -3 becomes 177. The ranges of saturation and value include both ends, hence
    // the + 1.
    const int hue = hues[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(hues.size())))];
    return hsv((hue + rng.uniform(-4, 5) + 180) % 180,
               rng.uniform(saturationLow, saturationHigh + 1),
               rng.uniform(valueLow, valueHigh + 1));
  }
};

// Scatters count textured shapes of the palette over image.
void scatterShapes(cv::Mat& image, int count, int smallest, int largest, const Palette& palette,
                   cv::RNG& rng) {
  // The canvas works on its own copy, so image changes only at the assignment after the loop.
  // Centres fall anywhere in the frame and shapes may stick out over its edge, where draw clips
  // them. Sides run from smallest to largest - 1.
  Canvas canvas(image);
  for (int i = 0; i < count; ++i) {
    const cv::Size size(rng.uniform(smallest, largest), rng.uniform(smallest, largest));
    const cv::Mat texture = anyTexture(size, palette.pick(rng), palette.pick(rng), rng);
    const cv::Mat shape =
        rng.uniform(0, 2) == 0 ? ellipseShape(size) : roundedShape(size, rng.uniform(0, 12));
    canvas.draw(placed(part(texture, shape),
                       cv::Point2d(rng.uniform(0, clipWidth), rng.uniform(0, clipHeight)),
                       rng.uniform(0.0, 180.0)),
                BACKGROUND);
  }
  image = canvas.image().clone();
}

// A ground of fractal noise between two colours, shaded, with clutter on it.
cv::Mat clutteredGround(const cv::Scalar& a, const cv::Scalar& b, int shapes,
                        const Palette& palette, cv::RNG& rng) {
  cv::Mat ground = blend(fractalNoise(frameSize, 120, 6, rng), a, b);
  scatterShapes(ground, shapes, 16, 110, palette, rng);
  // A few long lines: edges of furniture, cables, shelves.
  for (int i = 0; i < 12; ++i)
    cv::line(ground, cv::Point(rng.uniform(0, clipWidth), rng.uniform(0, clipHeight)),
             cv::Point(rng.uniform(0, clipWidth), rng.uniform(0, clipHeight)), palette.pick(rng),
             rng.uniform(1, 5), cv::LINE_AA);
  // Stains and shading come last so that they fall across the shapes and the lines as well as the
  // ground; applied earlier, the clutter would stand out as evenly lit.
  mottle(ground, 60, 0.2, rng);
  shade(ground, rng.uniform(0.0, 360.0), 0.25);
  return ground;
}

const Palette everyday{{0, 15, 25, 40, 60, 75, 90, 105, 120, 135, 150, 165}, 30, 200, 50, 230};

// The camera of every clip: a little sensor grain (then MJPG).
Clip::Camera plainCamera(std::uint64_t seed) {
  // The generator is made anew inside the call instead of being captured, so the grain does not
  // depend on which frames were rendered before.
  return [seed](int frame, cv::Mat& image) {
    cv::RNG rng = frameRng(seed, frame);
    grain(image, 3, rng);
  };
}

// A textured object: the texture's noise and stains carried along as it moves.
Part objectPart(cv::Mat texture, cv::Mat shape, cv::RNG& rng) {
  // The texture arrives as a cv::Mat that shares its pixels with the caller's, so pass one that is
  // not needed unchanged afterwards. The marks are baked in once, which is why they turn and scale
  // with the object, unlike the camera's grain, which is drawn afresh for each frame.
  mottle(texture, 25, 0.3, rng);
  grain(texture, 4, rng);
  return part(std::move(texture), std::move(shape));
}

cv::Point2d lissajous(double t, cv::Point2d centre, cv::Point2d reach, double cyclesX,
                      double cyclesY, double phaseY) {
  // The path stays within centre plus or minus reach. With centre (320, 240), reach (220, 150) and
  // 1 and 1.5 cycles, t = 0.25 gives x = 320 + 220 = 540 and y = 240 + 150 * sin(135 degrees),
  // about 346.
  return {centre.x + reach.x * wave(t, cyclesX), centre.y + reach.y * wave(t, cyclesY, phaseY)};
}

Clip smoothTranslation(int frames) {
  constexpr std::uint64_t seed = 101;
  cv::RNG rng(seed);
  // The one generator feeds the ground first and the object after it, so an extra random draw in
  // the ground also changes the object's noise and stains.
  Clip clip;
  clip.background = clutteredGround(hsv(70, 60, 120), hsv(20, 70, 190), 60, everyday, rng);
  const cv::Size size(70, 50);
  const Part object = objectPart(stripes(size, 12, 30, hsv(12, 210, 235), hsv(4, 200, 140)),
                                 roundedShape(size, 8), rng);
  // The part and the frame count are captured by value, so the clip stays usable after this
  // function has returned.
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {220, 150}, 1, 1.5, 0)), TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// The exponent swings between -1 and 1, so the scale runs from 0.25 to 1 around 0.5, and the
// 120-pixel patch appears 30 to 120 pixels wide. Painting the patch at its largest size means it
// is never enlarged beyond its own pixels.
Clip scaleChange(int frames) {
  constexpr std::uint64_t seed = 202;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(30, 40, 90), hsv(100, 50, 170), 70, everyday, rng);
  const cv::Size size(120, 120);
  const Part object = objectPart(dots(size, 40, 7, hsv(108, 200, 200), hsv(25, 190, 235), rng),
                                 roundedShape(size, 20), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    // From its first size (60 px) up to twice and down to half of it.
    const double scale = 0.5 * std::pow(2.0, wave(t, 1.25));
    const cv::Point2d centre(320 + 90 * wave(t, 1), 240 + 50 * wave(t, 0.7, 0.1));
    if (withTarget)
      canvas.draw(placed(object, centre, 0, scale, scale), TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// The angle grows evenly to 540 degrees, one and a half turns over the clip whatever its length.
// With half a cycle across, the object moves from x = 320 out to 440 at mid-clip and back to 320.
Clip inPlaneRotation(int frames) {
  constexpr std::uint64_t seed = 303;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(15, 60, 110), hsv(110, 40, 180), 60, everyday, rng);
  const cv::Size size(100, 42);
  const Part object = objectPart(stripes(size, 14, 0, hsv(62, 190, 200), hsv(75, 220, 90)),
                                 roundedShape(size, 6), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {120, 80}, 0.5, 0.8, 0.3), 540 * t),
                  TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// Centres of a ball bouncing off the frame's edges at 20 to 40 pixels a frame.
std::vector<cv::Point2d> bouncingPath(int frames, double radius) {
  // Each position depends on the one before it, so the whole path is worked out in advance; that
  // lets the scene look up a frame without replaying the earlier ones. The direction has length 1,
  // and flipping a sign keeps it so, which leaves the speed as the step in pixels.
  std::vector<cv::Point2d> path;
  cv::Point2d at(200, 160);
  cv::Point2d direction(std::cos(0.6), std::sin(0.6));
  for (int frame = 0; frame < frames; ++frame) {
    path.push_back(at);
    const double speed = 30 + 10 * wave(along(frame, frames), 3.3);
    at += direction * speed;
    // A step past the limit is mirrored back by the amount it overshot, so the centre never leaves
    // the allowed area. In a frame 640 wide with radius 26 the right limit is 614, and a centre at
    // 620 returns to 608. One reflection is enough because a step is at most 40 pixels.
    if (at.x < radius || at.x > clipWidth - radius) {
      direction.x = -direction.x;
      at.x = at.x < radius ? 2 * radius - at.x : 2 * (clipWidth - radius) - at.x;
    }
    if (at.y < radius || at.y > clipHeight - radius) {
      direction.y = -direction.y;
      at.y = at.y < radius ? 2 * radius - at.y : 2 * (clipHeight - radius) - at.y;
    }
  }
  return path;
}

Clip fastBouncing(int frames) {
  constexpr std::uint64_t seed = 404;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(95, 50, 100), hsv(40, 50, 170), 60, everyday, rng);
  const cv::Size size(50, 50);
  const Part object = objectPart(stripes(size, 10, 45, hsv(150, 200, 220), hsv(140, 180, 110)),
                                 ellipseShape(size), rng);
  // The radius of 26 leaves a pixel around the 50-pixel ball. The path holds one entry per frame
  // and is indexed unchecked, so a frame drawn with the target must lie between 0 and frames - 1.
  // At 9 degrees a frame the ball turns once in 40 frames.
  const std::vector<cv::Point2d> path = bouncingPath(frames, 26);
  clip.scene = [object, path](int frame, Canvas& canvas, bool withTarget) {
    if (withTarget)
      canvas.draw(placed(object, path[static_cast<std::size_t>(frame)], frame * 9.0), TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// Stone pillars the object passes behind.
Part pillar(int left, int width, cv::RNG& rng) {
  // The slab is 20 pixels taller than the frame and its pose starts it 10 pixels above, so its
  // ends stay out of sight. The pose is a plain shift that puts the left edge at left: a pillar at
  // 130 with width 140 covers x from 130 to 270.
  const cv::Size size(width, clipHeight + 20);
  cv::Mat stone = blend(fractalNoise(size, 30, 5, rng), hsv(100, 35, 110), hsv(95, 20, 175));
  // Courses of stone blocks.
  for (int y = 0; y < size.height; y += 40)
    cv::line(stone, cv::Point(0, y), cv::Point(width, y), hsv(100, 30, 70), 2);
  Part p = part(stone, cv::Mat(size, CV_8U, cv::Scalar(255)));
  p.pose = cv::Matx23d(1, 0, left, 0, 1, -10);
  return p;
}

Clip fullOcclusion(int frames) {
  constexpr std::uint64_t seed = 505;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(25, 70, 80), hsv(60, 50, 160), 80, everyday, rng);
  const cv::Size size(46, 46);
  const Part object = objectPart(dots(size, 10, 4, hsv(6, 210, 215), hsv(28, 200, 240), rng),
                                 roundedShape(size, 8), rng);
  const std::vector<Part> pillars = {pillar(130, 140, rng), pillar(370, 140, rng)};
  // Slow enough that each pillar hides it whole for over 20 frames, fast
  // enough to leave time after the second; it stops short of the right edge.
  const double speed = std::min(2.2 * defaultClipFrames / frames, 4.0);
  // A 46-pixel object is wholly behind a 140-pixel pillar for 94 pixels of travel: about 42 frames
  // at a speed of 2.2 and still 23 at the cap of 4. Shorter clips move it faster, up to that cap.
  // The limit of 590 on the centre keeps its right edge at 613.
  clip.scene = [object, pillars, speed, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    const cv::Point2d centre(std::min(40 + speed * frame, 590.0), 240 + 110 * wave(t, 1.3, 0.05));
    if (withTarget)
      canvas.draw(placed(object, centre), TARGET);
    // The pillars must follow the object: they take over its pixels in the owner plane, so its
    // true box shrinks as it passes behind and is empty while it is hidden.
    for (const Part& p : pillars)
      canvas.draw(p, OTHER);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

Clip lookAlike(int frames) {
  constexpr std::uint64_t seed = 606;
  cv::RNG rng(seed);
  Clip clip;
  clip.hasLookAlike = true;
  clip.background = clutteredGround(hsv(100, 40, 90), hsv(50, 40, 170), 60, everyday, rng);
  const cv::Size size(56, 44);
  const Part object = objectPart(stripes(size, 11, 70, hsv(170, 200, 215), hsv(168, 190, 150)),
                                 roundedShape(size, 7), rng);
  // Nearly the same hue, the same size and make: only the stripes' lean differs.
  const Part twin = objectPart(stripes(size, 11, 110, hsv(174, 200, 215), hsv(172, 190, 150)),
                               roundedShape(size, 7), rng);
  // The two run in opposite directions, starting at x = 120 and x = 520, and pass each other at x
  // = 320 a quarter and three quarters of the way through. They share the same sway, so the gap
  // between them holds and the twin takes no pixels from the target. The twin is drawn even
  // without the target.
  clip.scene = [object, twin, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    const double sway = 30 * wave(t, 0.5);
    if (withTarget)
      canvas.draw(placed(object, {320 - 200 * std::cos(2 * CV_PI * t), 260 + sway}), TARGET);
    // Passes twice, its lower edge 4 pixels above the target's upper edge.
    canvas.draw(placed(twin, {320 + 200 * std::cos(2 * CV_PI * t), 260 + sway - 48}), LOOK_ALIKE);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

Clip lightingDrift(int frames) {
  constexpr std::uint64_t seed = 707;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(10, 50, 110), hsv(120, 40, 190), 60, everyday, rng);
  const cv::Size size(62, 56);
  const Part object = objectPart(checks(size, 9, hsv(35, 200, 225), hsv(45, 220, 130)),
                                 roundedShape(size, 10), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {200, 140}, 0.8, 1.2, 0.2)), TARGET);
  };
  // The light fades by a third and warms a little as it goes (blue falls most).
  clip.camera = [frames](int frame, cv::Mat& image) {
    const double t = along(frame, frames);
    // The gains are in OpenCV's channel order of blue, green, red. On the last frame they are
    // 0.62, 0.67 and 0.72, so a grey of 200 becomes about (124, 134, 144).
    const cv::Scalar gains(1 - 0.38 * t, 1 - 0.33 * t, 1 - 0.28 * t);
    cv::multiply(image, gains, image);
    // Grain is added after the dimming, so its strength stays the same while the picture darkens,
    // and the noise weighs more towards the end.
    cv::RNG rng = frameRng(seed, frame);
    grain(image, 3, rng);
  };
  return clip;
}

Clip weakSaturation(int frames) {
  constexpr std::uint64_t seed = 808;
  cv::RNG rng(seed);
  Clip clip;
  // The clutter's saturation of 0 to 70 takes in the object's own 55 and 35, and its hues of 100
  // and 110 lie close to the object's 100 and 104, so colour alone hardly tells them apart.
  const Palette muted{{0, 20, 40, 100, 110, 120, 140}, 0, 70, 60, 220};
  clip.background = clutteredGround(hsv(20, 25, 100), hsv(110, 20, 190), 70, muted, rng);
  const cv::Size size(64, 50);
  const Part object = objectPart(stripes(size, 16, 20, hsv(104, 55, 185), hsv(100, 35, 150)),
                                 roundedShape(size, 9), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {210, 140}, 1.1, 0.9, 0.25)), TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// A skin-coloured patch: a hand, an arm, a neck.
cv::Mat skin(cv::Size size, int hue, int saturation, int value, cv::RNG& rng) {
  // The two tones lie 40 steps of value apart, from value - 25 to value + 15; a value of 195 gives
  // 170 to 210. Callers should leave that much room at both ends of the 8-bit range.
  cv::Mat out = blend(fractalNoise(size, 12, 4, rng), hsv(hue, saturation, value - 25),
                      hsv(hue + 1, saturation - 15, value + 15));
  return out;
}

Clip darkGreyTilt(int frames) {
  constexpr std::uint64_t seed = 909;
  cv::RNG rng(seed);
  Clip clip;
  // A light plaster wall with a picture frame, a switch and stains.
  cv::Mat wall = blend(fractalNoise(frameSize, 80, 6, rng), hsv(22, 30, 205), hsv(18, 18, 240));
  cv::rectangle(wall, cv::Rect(40, 50, 150, 110), hsv(15, 80, 120), 8);
  cv::rectangle(wall, cv::Rect(52, 62, 126, 86), hsv(100, 30, 200), cv::FILLED);
  cv::rectangle(wall, cv::Rect(530, 260, 40, 60), hsv(20, 10, 250), cv::FILLED);
  cv::rectangle(wall, cv::Rect(530, 260, 40, 60), hsv(20, 20, 170), 2);
  // Pale posters, notes and marks.
  const Palette pale{{10, 20, 30, 100, 110}, 10, 60, 170, 250};
  scatterShapes(wall, 14, 14, 70, pale, rng);
  cv::line(wall, cv::Point(0, 400), cv::Point(640, 400), hsv(20, 30, 160), 6);
  mottle(wall, 50, 0.15, rng);
  shade(wall, 30, 0.2);
  clip.background = wall;
  const cv::Size size(56, 96);
  // The body is dark and nearly grey, with saturations of 12 to 25 and values of 35 to 70, against
  // a wall of values 205 to 240. Brightness sets it apart here, while its hue says little.
  cv::Mat body = blend(fractalNoise(size, 10, 4, rng), hsv(110, 18, 45), hsv(110, 12, 70));
  cv::rectangle(body, cv::Rect(5, 8, 46, 74), hsv(115, 25, 35), cv::FILLED);
  cv::rectangle(body, cv::Rect(5, 8, 46, 74), hsv(0, 0, 85), 1);
  cv::circle(body, cv::Point(28, 89), 4, hsv(0, 0, 90), 1, cv::LINE_AA);
  const Part object = objectPart(body, roundedShape(size, 8), rng);
  const Part hand = part(skin({44, 34}, 11, 120, 195, rng), ellipseShape({44, 34}));
  const Part arm = part(skin({34, 200}, 11, 115, 180, rng), roundedShape({34, 200}, 14));
  clip.scene = [object, hand, arm, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    // The object tilts up to 28 degrees either way, while the factor on its width swings between
    // 0.5 and 1, starting at 1: the 56-pixel width narrows to 28 and the height stays at 96.
    const double tilt = 28 * wave(t, 1.4);
    // Turning about its upright axis foreshortens it.
    const double turn = 0.75 + 0.25 * wave(t, 1.1, 0.25);
    const cv::Point2d centre(300 + 150 * wave(t, 0.6), 220 + 50 * wave(t, 0.9, 0.2));
    // Under poseOf the patch's downward axis points along (sin, cos) of its angle, so the grip
    // stays 40 pixels down the tilted body, 8 short of its end. At 28 degrees the offset is about
    // (18.8, 35.3).
    const double radians = tilt * CV_PI / 180;
    // The hand holds its lower end, the arm comes up from below.
    const cv::Point2d grip = centre + cv::Point2d(40 * std::sin(radians), 40 * std::cos(radians));
    canvas.draw(placed(arm, grip + cv::Point2d(10, 100), tilt * 0.3), OTHER);
    if (withTarget)
      canvas.draw(placed(object, centre, tilt, turn, 1), TARGET);
    // The hand comes after the object so that it covers the lower end and owns those pixels, while
    // the arm was drawn first and stays behind.
    canvas.draw(placed(hand, grip + cv::Point2d(0, 6), tilt), OTHER);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// A head: skin, hair on top, eyes, brows, nose and mouth.
Part head(cv::RNG& rng) {
  const cv::Size size(70, 92);
  cv::Mat face = skin(size, 12, 105, 205, rng);
  cv::Mat shape(size, CV_8U, cv::Scalar(0));
  cv::ellipse(shape, cv::Point(35, 50), cv::Size(31, 40), 0, 0, 360, 255, cv::FILLED);
  // Hair: a cap over the top and down the sides, in strands.
  cv::Mat hairShape(size, CV_8U, cv::Scalar(0));
  // Angles of 180 to 360 are the upper half of an ellipse in OpenCV, as y points down. The two
  // bars carry the hair on down the sides to y = 61.
  cv::ellipse(hairShape, cv::Point(35, 38), cv::Size(35, 36), 0, 180, 360, 255, cv::FILLED);
  cv::rectangle(hairShape, cv::Rect(0, 36, 8, 26), 255, cv::FILLED);
  cv::rectangle(hairShape, cv::Rect(62, 36, 8, 26), 255, cv::FILLED);
  cv::ellipse(hairShape, cv::Point(35, 40), cv::Size(26, 14), 0, 0, 180, 0, cv::FILLED);
  const cv::Mat hair = stripes(size, 4, 80, hsv(14, 160, 70), hsv(12, 140, 40));
  hair.copyTo(face, hairShape);
  // The mask takes in the hair as well, since the cap and the sides reach beyond the face's
  // ellipse and would otherwise be cut off when drawn. The eyes, brows, nose and mouth are painted
  // after the hair has been copied, so strands cannot cover them.
  shape |= hairShape;
  for (const int x : {23, 47}) {
    cv::ellipse(face, cv::Point(x, 50), cv::Size(7, 4), 0, 0, 360, hsv(0, 0, 235), cv::FILLED,
                cv::LINE_AA);
    cv::circle(face, cv::Point(x, 50), 3, hsv(100, 120, 60), cv::FILLED, cv::LINE_AA);
    cv::line(face, cv::Point(x - 8, 41), cv::Point(x + 7, 40), hsv(14, 150, 60), 2, cv::LINE_AA);
  }
  cv::line(face, cv::Point(35, 54), cv::Point(32, 66), hsv(11, 120, 160), 2, cv::LINE_AA);
  cv::ellipse(face, cv::Point(35, 75), cv::Size(11, 4), 0, 0, 360, hsv(176, 120, 160), cv::FILLED,
              cv::LINE_AA);
  return objectPart(face, shape, rng);
}

Clip skinFace(int frames) {
  constexpr std::uint64_t seed = 1010;
  cv::RNG rng(seed);
  Clip clip;
  cv::Mat room = clutteredGround(hsv(25, 40, 150), hsv(100, 30, 200), 40, everyday, rng);
  // A wooden door and a shelf behind.
  cv::Mat wood = stripes({110, 300}, 9, 92, hsv(14, 130, 150), hsv(12, 150, 110));
  wood.copyTo(room(cv::Rect(500, 120, 110, 300)));
  clip.background = room;
  const Part face = head(rng);
  // The neck, the forearm and both kinds of hand have hues of 10 to 13 around the face's 12, so a
  // tracker that goes by skin colour meets several rivals, some of them touching the face.
  const Part neck = part(skin({28, 40}, 12, 115, 180, rng), roundedShape({28, 40}, 6));
  const Part torso = objectPart(stripes({150, 220}, 14, 0, hsv(110, 150, 150), hsv(0, 0, 220)),
                                roundedShape({150, 220}, 30), rng);
  const Part forearm = part(skin({24, 80}, 11, 120, 195, rng), roundedShape({24, 80}, 10));
  const Part hand = part(skin({30, 36}, 10, 125, 205, rng), ellipseShape({30, 36}));
  const Part otherHand = part(skin({34, 40}, 13, 100, 190, rng), ellipseShape({34, 40}));
  clip.scene = [=](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    const cv::Point2d body(290 + 70 * wave(t, 0.7), 330 + 6 * wave(t, 2));
    const double lean = 8 * wave(t, 1.3);
    // A positive lean turns counter-clockwise, which carries the top to the left. The head
    // therefore shifts by twice the lean and the neck, lower down, by once: 16 and 8 pixels at the
    // full 8 degrees. The hands are placed from the head and move along with it.
    const cv::Point2d headCentre = body + cv::Point2d(-lean * 2, -170);
    canvas.draw(placed(torso, body), OTHER);
    canvas.draw(placed(neck, body + cv::Point2d(-lean, -110), lean), OTHER);
    if (withTarget)
      canvas.draw(placed(face, headCentre, lean), TARGET);
    // The left hand rises beside the cheek and falls; the right one waves, once crossing the chin.
    const cv::Point2d leftHand =
        headCentre + cv::Point2d(-58 - 10 * wave(t, 2.1), 60 - 70 * std::abs(wave(t, 1.2)));
    const cv::Point2d rightHand =
        headCentre + cv::Point2d(55 * wave(t, 1.6, 0.25) + 40, 70 + 25 * wave(t, 3.1));
    for (const cv::Point2d& h : {leftHand, rightHand}) {
      // The elbow is put on whichever side of the body the hand is on, 70 pixels out, and the
      // forearm is centred halfway between the two.
      const cv::Point2d elbow = body + cv::Point2d(h.x < body.x ? -70 : 70, 30);
      const cv::Point2d mid = (h + elbow) / 2;
      // The angle is measured from straight down, hence x before y in atan2, so that the patch's
      // long axis lies along the line from elbow to hand. The forearm patch is 80 pixels long and
      // is stretched to the distance: a hand 120 pixels straight above the elbow gives 180 degrees
      // and a scale of 1.5.
      const double angle = std::atan2(h.x - elbow.x, h.y - elbow.y) * 180 / CV_PI;
      canvas.draw(placed(forearm, mid, angle, 1, cv::norm(h - elbow) / 80), OTHER);
      canvas.draw(placed(hand, h, angle), OTHER);
    }
    // Someone else's hand reaching in from the side.
    canvas.draw(placed(otherHand, {40 + 50 * std::abs(wave(t, 0.9)), 200 + 80 * wave(t, 0.6)}, 70),
                OTHER);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

// A small walking person, feet at feet, facing right or left, in step at phase.
struct Walker {
  cv::Scalar shirt, trousers;
  int skinHue;
};

std::vector<Part> walkerParts(cv::Point2d feet, double phase, double scale,
                              const std::map<std::string, Part>& look) {
  // The parts are built upwards from the feet: at scale 1 the hip is 38 pixels up, the shoulder 66
  // and the middle of the head 73. The phase is in radians, and the limbs swing 28 degrees to each
  // side. The look must hold the four keys read here, as at throws on a missing one.
  const double swing = 28 * std::sin(phase);
  std::vector<Part> parts;
  const auto limb = [&](const Part& p, cv::Point2d top, double angle, double length) {
    // A limb hangs from its joint, so its centre lies half its length along the swing direction.
    // The patches are 2 pixels longer than the lengths passed in, which makes them overlap
    // slightly at the joints.
    const double radians = angle * CV_PI / 180;
    const cv::Point2d centre = top + cv::Point2d(std::sin(radians), std::cos(radians)) * length / 2;
    parts.push_back(placed(p, centre, angle, scale, scale));
  };
  const cv::Point2d hip = feet + cv::Point2d(0, -38 * scale);
  const cv::Point2d shoulder = hip + cv::Point2d(0, -28 * scale);
  // The order of the parts is the order they are drawn in: one leg and arm, the torso over them,
  // then the other pair in front, and the head. Each arm swings against the leg drawn with it, as
  // in a real stride.
  limb(look.at("leg"), hip, swing, 38 * scale);
  limb(look.at("arm"), shoulder, -swing, 26 * scale);
  parts.push_back(
      placed(look.at("torso"), (hip + shoulder) / 2 + cv::Point2d(0, 1), 0, scale, scale));
  limb(look.at("leg"), hip, -swing, 38 * scale);
  limb(look.at("arm"), shoulder, swing, 26 * scale);
  parts.push_back(placed(look.at("head"), shoulder + cv::Point2d(0, -7 * scale), 0, scale, scale));
  return parts;
}

std::map<std::string, Part> walkerLook(const Walker& who, cv::RNG& rng) {
  // One leg and one arm serve both sides of the body. Multiplying a colour by a single factor
  // scales blue, green and red alike, so the shaded cloth keeps its hue.
  std::map<std::string, Part> look;
  look["leg"] =
      objectPart(blend(fractalNoise({9, 40}, 4, 3, rng), who.trousers * 0.7, who.trousers),
                 roundedShape({9, 40}, 3), rng);
  look["arm"] = objectPart(blend(fractalNoise({7, 28}, 4, 3, rng), who.shirt * 0.75, who.shirt),
                           roundedShape({7, 28}, 3), rng);
  look["torso"] = objectPart(stripes({20, 30}, 6, 90, who.shirt, who.shirt * 0.6),
                             roundedShape({20, 30}, 4), rng);
  cv::Mat face = skin({14, 15}, who.skinHue, 110, 200, rng);
  cv::rectangle(face, cv::Rect(0, 0, 14, 5), hsv(15, 120, 50), cv::FILLED);
  look["head"] = objectPart(face, ellipseShape({14, 15}), rng);
  return look;
}

Clip walkingFigure(int /*frames: walks at its own pace*/) {
  constexpr std::uint64_t seed = 1111;
  cv::RNG rng(seed);
  Clip clip;
  // A brick wall over a paved street.
  cv::Mat street(frameSize, CV_8UC3);
  cv::Mat bricks = blend(fractalNoise({640, 300}, 20, 4, rng), hsv(8, 130, 120), hsv(12, 110, 170));
  for (int y = 0; y < 300; y += 18) {
    cv::line(bricks, cv::Point(0, y), cv::Point(640, y), hsv(20, 20, 200), 2);
    // Every second course starts half a brick in: y = 0 gives x = 0 and y = 18 gives x = 20, with
    // joints 40 pixels apart.
    for (int x = (y / 18) % 2 * 20; x < 640; x += 40)
      cv::line(bricks, cv::Point(x, y), cv::Point(x, y + 18), hsv(20, 20, 200), 2);
  }
  bricks.copyTo(street(cv::Rect(0, 0, 640, 300)));
  cv::Mat paving = blend(fractalNoise({640, 180}, 15, 5, rng), hsv(100, 10, 90), hsv(30, 15, 160));
  for (int x = 0; x < 640; x += 32)
    cv::line(paving, cv::Point(x, 0), cv::Point(x - 30, 180), hsv(0, 0, 60), 1);
  paving.copyTo(street(cv::Rect(0, 300, 640, 180)));
  scatterShapes(street, 25, 10, 50, everyday, rng); // posters, signs, litter
  mottle(street, 70, 0.2, rng);
  clip.background = street;

  const Walker target{hsv(2, 200, 200), hsv(110, 150, 110), 12};
  // This list, the looks built from it and the routes below are matched by index, so a walker
  // added here needs a route as well. The first of them wears a red close to the target's, hue 4
  // against 2.
  const std::vector<Walker> others = {{hsv(4, 170, 185), hsv(0, 0, 60), 11},
                                      {hsv(60, 150, 150), hsv(110, 120, 130), 13},
                                      {hsv(25, 190, 220), hsv(15, 80, 80), 10},
                                      {hsv(170, 150, 170), hsv(0, 0, 40), 12}};
  std::map<std::string, Part> targetLook = walkerLook(target, rng);
  std::vector<std::map<std::string, Part>> otherLooks;
  otherLooks.reserve(others.size());
  for (const Walker& w : others)
    otherLooks.push_back(walkerLook(w, rng));
  // Each other walker: start x, speed, feet height; those lower down are nearer and drawn later.
  const std::vector<cv::Vec3d> routes = {
      {600, -1.9, 390}, {520, -1.4, 402}, {660, -2.4, 396}, {-40, 1.2, 385}};
  clip.scene = [=](int frame, Canvas& canvas, bool withTarget) {
    // The target advances 1.9 pixels a frame from x = 40 without regard to the clip's length, so
    // frame 100 finds it at x = 230 and a longer clip takes it farther right.
    const double targetY = 394;
    struct Drawn {
      double y;
      std::vector<Part> parts;
      Owner owner;
    };
    std::vector<Drawn> drawn;
    if (withTarget)
      drawn.push_back({targetY,
                       walkerParts({40 + 1.9 * frame, targetY}, frame * 0.32, 1.0, targetLook),
                       TARGET});
    for (std::size_t i = 0; i < others.size(); ++i) {
      const cv::Vec3d& r = routes[i];
      // The position wraps into the range from -80 to 720, so the jump happens outside the
      // picture. fmod keeps the sign of its first argument, and the eight extra laps keep that
      // positive while x is above -6480. The first walker at frame 400 is at 600 - 760 = -160,
      // which becomes 6320, then 720 after the remainder, and finally 640.
      double x = r[0] + r[1] * frame;
      x = std::fmod(x + 80 + 800 * 8, 800) - 80; // walks on round the street
      drawn.push_back(
          {r[2], walkerParts({x, r[2]}, frame * 0.3 + i, r[2] / 394, otherLooks[i]), OTHER});
    }
    // Sorting by the height of the feet puts nearer figures in front. The walkers at 396 and 402
    // are drawn over the target at 394 and take its pixels, while those at 385 and 390 pass behind
    // it. Whole figures are sorted, so the parts of two walkers are not interleaved.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Drawn& a, const Drawn& b) { return a.y < b.y; });
    for (const Drawn& d : drawn)
      for (const Part& p : d.parts)
        canvas.draw(p, d.owner);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

Clip noiseCompression(int frames) {
  constexpr std::uint64_t seed = 1212;
  cv::RNG rng(seed);
  Clip clip;
  clip.background = clutteredGround(hsv(60, 40, 100), hsv(120, 40, 170), 60, everyday, rng);
  const cv::Size size(60, 50);
  const Part object = objectPart(stripes(size, 12, 60, hsv(20, 200, 230), hsv(14, 210, 120)),
                                 roundedShape(size, 8), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {210, 150}, 0.9, 1.4, 0.1)), TARGET);
  };
  // A cheap sensor in poor light: heavy noise, then a stream at very low JPEG quality.
  clip.camera = [](int frame, cv::Mat& image) {
    cv::RNG rng = frameRng(seed, frame);
    grain(image, 24, rng);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, 8});
    // Decoding yields a new picture, and assigning it works because image is a reference to the
    // frame's own. The noise goes in before the encoding, so that the compression acts on it too.
    image = cv::imdecode(bytes, cv::IMREAD_COLOR);
  };
  return clip;
}

Clip clutteredBackground(int frames) {
  constexpr std::uint64_t seed = 1313;
  cv::RNG rng(seed);
  Clip clip;
  // Much of the clutter in the object's own orange and blue.
  const Palette shared{{10, 12, 15, 105, 110, 115, 60, 160}, 120, 230, 90, 235};
  // There are 140 shapes here, against 40 to 80 in the other clips built on this ground.
  clip.background = clutteredGround(hsv(14, 120, 110), hsv(108, 110, 170), 140, shared, rng);
  const cv::Size size(60, 60);
  const Part object = objectPart(stripes(size, 15, 135, hsv(12, 210, 225), hsv(110, 200, 170)),
                                 roundedShape(size, 10), rng);
  clip.scene = [object, frames](int frame, Canvas& canvas, bool withTarget) {
    const double t = along(frame, frames);
    if (withTarget)
      canvas.draw(placed(object, lissajous(t, {320, 240}, {220, 150}, 0.7, 1.1, 0.15)), TARGET);
  };
  clip.camera = plainCamera(seed);
  return clip;
}

using Maker = Clip (*)(int);

// The names are the keys makeClip searches for, and clipNames lists them in this order. A new clip
// needs an entry here and nowhere else in the lookup.
const std::vector<std::pair<std::string, Maker>>& makers() {
  static const std::vector<std::pair<std::string, Maker>> all = {
      {"smooth-translation", smoothTranslation},
      {"scale-change", scaleChange},
      {"in-plane-rotation", inPlaneRotation},
      {"fast-bouncing", fastBouncing},
      {"full-occlusion", fullOcclusion},
      {"look-alike", lookAlike},
      {"lighting-drift", lightingDrift},
      {"weak-saturation", weakSaturation},
      {"dark-grey-tilt", darkGreyTilt},
      {"skin-face", skinFace},
      {"walking-figure", walkingFigure},
      {"noise-compression", noiseCompression},
      {"cluttered-background", clutteredBackground},
  };
  return all;
}

} // namespace

const std::vector<std::string>& clipNames() {
  // Filled from the table on the first call and kept for the rest of the program, so the returned
  // reference stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : makers())
      out.push_back(entry.first);
    return out;
  }();
  return names;
}

// The name must match exactly; an unknown one throws std::invalid_argument. The count passed to
// the maker is also stored in the clip, because most scenes have captured it to turn a frame
// number into time: changing the field later would not change the motion.
Clip makeClip(const std::string& name, int frames) {
  for (const auto& entry : makers())
    if (entry.first == name) {
      Clip clip = entry.second(frames);
      clip.name = name;
      clip.frames = frames;
      return clip;
    }
  throw std::invalid_argument("no evaluation clip is called '" + name + "'");
}

} // namespace objtrack::eval
