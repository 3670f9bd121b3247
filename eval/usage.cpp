/*
 * Scans the arguments in order, and the first that looks like an option settles the status.
 */
#include "usage.h"

#include <iostream>
#include <string_view>

namespace objtrack::eval {

std::optional<int> answerOptions(int argc, const char* const* argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << usage << '\n';
      return 0;
    }
    // front() is undefined on an empty view, hence the order; a negative number such as "-5" also
    // gives 2.
    if (!argument.empty() && argument.front() == '-') {
      std::cerr << usage << '\n';
      return 2;
    }
  }
  return std::nullopt;
}

} // namespace objtrack::eval
