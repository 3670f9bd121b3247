#include "app/track.h"

int main(int argc, const char** argv) { return objtrack::trackMain(argc, argv); }
