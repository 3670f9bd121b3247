/*
 * Passes the command line to trackMain, whose result becomes the exit status.
 */
#include "app/trackLoop.h"

int main(int argc, const char** argv) { return objtrack::trackMain(argc, argv); }
