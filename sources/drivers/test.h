// Developer drivers that run the LBP operators and their bit helpers and
// print what they find.
#pragma once

#include "tracker/display.h"

namespace objtrack {

// Runs both LBP operators on the grey image argv[1], shows and saves the two
// code images, prints the distinct rotation-invariant codes and their count,
// then waits for a key. Without an argument it prints its usage line. The
// pictures go to display.
void testGetLBP(int argc, char** argv, Display& display);

// Prints the bits of 28 and of its rotation 131, then the distinct minimal
// rotations of all byte values.
void testBinary();

} // namespace objtrack
