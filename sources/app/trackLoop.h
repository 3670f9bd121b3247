// The tracking application: the loop over the frames of a source, the mouse
// selection of the target, and the state the two share.
#pragma once

#include "app/commandLine.h"
#include "source/frameSource.h"
#include "tracker/display.h"

#include <opencv2/core.hpp>

#include <memory>

namespace objtrack {

// Shared by the loop and the mouse callback.
extern cv::Rect selection;     // the user's selection, in frame pixels
extern cv::Point origin;       // where the left button went down
extern cv::Mat frame;          // the frame last shown for selection
extern double interval;        // seconds per frame
extern bool trackObject;       // tracking is on; never cleared once set
extern bool selectObject;      // a drag is in progress
extern bool selectionReleased; // a non-empty selection was released and not yet taken up

// Mouse callback of "choose_windows": spans the selection while the left
// button is held and switches tracking on when a non-empty one is released.
void onMouse(int event, int x, int y, int, void*);

// Runs the loop on source with display until q, the end of the source or a
// stop signal; returns the exit status.
int runTracker(const RunOptions& options, FrameSource& source, Display& display);

// The source the options name: the camera, the built-in scene, or a video
// file read a few frames ahead of the loop.
std::unique_ptr<FrameSource> makeFrameSource(const RunOptions& options);

// The program: reads the command line, picks source and display, runs.
int trackMain(int argc, const char** argv);

} // namespace objtrack
