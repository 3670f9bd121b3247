// The robust tracker's parameters read from a storage document.
#include "config/robustParamsFile.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace objtrack;

namespace {

// Writes text to a file of that name and returns its path. The directory is made on the first call
// only, so later files join the earlier ones. The temporary stream ends with its statement, which
// closes the file before a reader opens it.
std::string written(const std::string& name, const std::string& text) {
  static const std::string dir = freshDir("robust_params_file");
  std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

} // namespace

// The same three settings come as YAML, JSON and XML, with lambda written as 2e-3 or 0.002, and
// must read back alike.
TEST(RobustParamsFile, SetsTheNamedParametersInEachFormatAndKeepsTheRest) {
  const std::string yaml = written("tuning.yml", "%YAML:1.0\n---\ncolourWeight: 0.55\n"
                                                 "scaleEvery: 3\nlambda: 2e-3\n");
  const std::string json = written("tuning.json", "{\"colourWeight\": 0.55, \"scaleEvery\": 3, "
                                                  "\"lambda\": 0.002}\n");
  const std::string xml = written("tuning.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
                                                "<colourWeight>0.55</colourWeight>\n"
                                                "<scaleEvery>3</scaleEvery>\n"
                                                "<lambda>2e-3</lambda>\n</opencv_storage>\n");
  for (const std::string& path : {yaml, json, xml}) {
    RobustParams params;
    std::map<std::string, double> tuning;
    std::string message;
    ASSERT_TRUE(readRobustParams(path, params, tuning, message)) << path << ": " << message;
    EXPECT_DOUBLE_EQ(params.colourWeight, 0.55) << path;
    EXPECT_EQ(params.scaleEvery, 3) << path;
    EXPECT_DOUBLE_EQ(params.lambda, 2e-3) << path;
    // None of the documents names scales or filterRate, so both must still equal those of a fresh
    // RobustParams.
    EXPECT_EQ(params.scales, RobustParams().scales) << path;
    EXPECT_DOUBLE_EQ(params.filterRate, RobustParams().filterRate) << path;
    // The map holds just the names found in the document, with the whole number of scaleEvery
    // widened to double.
    const std::map<std::string, double> named{
        {"colourWeight", 0.55}, {"lambda", 2e-3}, {"scaleEvery", 3}};
    EXPECT_EQ(tuning, named) << path;
    std::map<std::string, double> onDefaults;
    ASSERT_TRUE(readRobustTuning(path, onDefaults, message)) << path << ": " << message;
    EXPECT_EQ(onDefaults, named) << path;
  }
}

TEST(RobustParamsFile, RefusesWhatIsNoParameterOrOutOfRangeAndKeepsTheParameters) {
  const std::string folder = freshDir("robust_params_folder");
  // Each path goes with a piece of the message expected for it. In range.yml a valid colourWeight
  // stands before the even scales, so nothing may be applied until the whole document has passed.
  // The huge file is 10 bytes of header plus 1048576 spaces, just over the limit.
  const std::pair<std::string, std::string> cases[] = {
      {written("unknown.yml", "%YAML:1.0\ncolorWeight: 0.5\n"),
       "no parameter of the robust tracker is named 'colorWeight'"},
      {written("word.yml", "%YAML:1.0\ncolourWeight: half\n"),
       "colourWeight takes a finite number, not 'half'"},
      {written("infinite.yml", "%YAML:1.0\nlambda: .inf\n"),
       "lambda takes a finite number, not '.inf'"},
      {written("fraction.yml", "%YAML:1.0\nscaleEvery: 2.5\n"),
       "scaleEvery takes a whole number, not '2.5'"},
      {written("range.yml", "%YAML:1.0\ncolourWeight: 0.5\nscales: 4\n"),
       "RobustParams::scales must be odd, within 3..65"},
      {written("broken.json", "{\"colourWeight\": [0.5\n"), "line"},
      {folder, "is not a regular file"},
      {folder + "/missing.yml", "cannot be read"},
      {written("huge.yml", "%YAML:1.0\n" + std::string(1 << 20, ' ')),
       "is larger than 1 MiB, the most a configuration may be"},
  };
  for (const auto& [path, reason] : cases) {
    RobustParams params;
    // No case writes 0.25, and the map starts with one entry, so a partly applied document would
    // show in either.
    params.colourWeight = 0.25;
    std::map<std::string, double> tuning{{"scales", 9}};
    std::string message;
    EXPECT_FALSE(readRobustParams(path, params, tuning, message)) << path;
    // A match at position 0 means that the message opens with the path.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0U) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_DOUBLE_EQ(params.colourWeight, 0.25) << path;
    EXPECT_EQ(tuning.size(), 1U) << path;
    std::string tuningMessage;
    EXPECT_FALSE(readRobustTuning(path, tuning, tuningMessage)) << path;
    EXPECT_EQ(tuningMessage, message);
    EXPECT_EQ(tuning.size(), 1U) << path;
  }
}

// Two names on one member would leave a parameter unreachable and set
// another twice.
TEST(RobustParamsFile, EveryNameReachesAMemberOfItsOwn) {
  std::set<std::string> names;
  std::set<const void*> members;
  const RobustParams params;
  for (const RobustParamField& field : robustParamFields()) {
    EXPECT_TRUE(names.insert(field.name).second) << field.name;
    // The members differ in type, so std::visit resolves each pointer to member and the address
    // becomes a const void*, which one set can compare.
    const void* member =
        std::visit([&](auto pointer) -> const void* { return &(params.*pointer); }, field.member);
    EXPECT_TRUE(members.insert(member).second) << field.name;
  }
  // An empty field list would pass the loop unchecked; this makes it fail.
  EXPECT_TRUE(names.count("colourWeight") > 0 && names.count("scaleEvery") > 0);
}
