/*
 * Hands the command line to trackMain and exits with its result.
 */
#include "track.h"

int main(int argc, const char** argv) { return trackMain(argc, argv); }
