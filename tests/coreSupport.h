// Helpers shared by the tests of the core's layers and of the whole program:
// the build folder, fresh folders, files' text, and the feature types' names.
#pragma once

#include "tracker/camshiftkalman.h"
#include "tracker/featureTypes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace objtrack {

// The build folder, where the programs are; ctest names it.
inline std::string buildDir() {
  const char* dir = std::getenv("OBJTRACK_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

// The folders freshDir made; removed after the last test when all passed, kept
// to look into when one failed. A whole suite writes about a gigabyte.
class FreshDirs : public testing::Environment {
public:
  static std::vector<std::string>& made() {
    static std::vector<std::string> dirs;
    return dirs;
  }
  void TearDown() override {
    if (!testing::UnitTest::GetInstance()->Passed())
      return;
    for (const std::string& dir : made())
      EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0) << dir;
    made().clear();
  }
};
inline testing::Environment* const freshDirsRemoved =
    testing::AddGlobalTestEnvironment(new FreshDirs);

// An empty folder of this process's own: ctest runs the tests of one file side by side.
inline std::string freshDir(const std::string& name) {
  const std::string dir = testing::TempDir() + "objtrack_" + std::to_string(getpid()) + "_" + name;
  EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  FreshDirs::made().push_back(dir);
  return dir;
}

// A feature type's name for parameterised test names: its row's, in camel
// case ("SaturationHue").
inline std::string typeName(featureType type) {
  std::string name;
  bool wordStart = true;
  for (const char c : namedCandidate(type).name) {
    if (c != '-')
      name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = c == '-';
  }
  return name;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "key": in a flat JSON object; NaN when it is absent or null.
inline double jsonNumber(const std::string& json, const std::string& key) {
  const std::string label = "\"" + key + "\": ";
  const std::size_t at = json.find(label);
  if (at == std::string::npos)
    return std::nan("");
  char* end = nullptr;
  const double value = std::strtod(json.c_str() + at + label.size(), &end);
  return end == json.c_str() + at + label.size() ? std::nan("") : value;
}

} // namespace objtrack
