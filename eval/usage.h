// The evaluation programs take folders and numbers, no options: an argument
// that looks like one is answered with the usage, never taken for a folder.
#pragma once

#include <optional>

namespace objtrack::eval {

// Requires usage to be the program's one-line usage. When an argument is
// --help or -h, prints usage to standard output and gives 0; when another
// argument starts with '-', prints usage to standard error and gives 2;
// otherwise prints nothing and gives no status, for the program to go on.
std::optional<int> answerOptions(int argc, const char* const* argv, const char* usage);

} // namespace objtrack::eval
