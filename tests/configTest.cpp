/*
 * Checks the configuration readers and writers directly, without starting the program. Tests write
 * small files into a temporary directory of their own, pass them to a reader and compare the path,
 * rectangle and settings that come back. Tables of cases drive most of the text checks, while the
 * storage tests repeat the same steps for XML, YAML and JSON. Output variables often start with
 * stale values, so a reader that leaves one unassigned is noticed. The last tests cover the shared
 * whole-number parser and the entry point that chooses between the two formats.
 */
#include "config/configFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// A fresh directory for one test's files, removed with everything in it.
class TempDir {
public:
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and the real
  // name is known only after the call. If it fails the constructor throws, the destructor does not
  // run and nothing is removed.
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "objtrack-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary directory");
    path = pattern;
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the test program. A directory that cannot be removed is left behind silently.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Two copies would own the same directory, and the first one destroyed would delete the files
  // the other still uses.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // This only builds a name and creates nothing, which is how tests obtain the path of a file that
  // does not exist.
  std::string file(const std::string& name) const { return (path / name).string(); }
  // Binary mode keeps line ends exactly as the case spells them, which the CR LF cases need. The
  // stream closes within the statement, so the returned name can be read at once.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string fileName = file(name);
    std::ofstream(fileName, std::ios::binary) << content;
    return fileName;
  }

private:
  std::filesystem::path path;
};

// What readConfig left in a 200-byte path buffer that sits at the start of a
// larger array, and whether the bytes past the buffer are still untouched.
struct TextRead {
  std::string path;
  cv::Rect box;
  // This is true when a NUL lies inside the path buffer. When it is false, path stays empty
  // because the bytes cannot be read as a C string.
  bool terminated = false;
  bool tailUntouched = false;
};

// The fill byte must not be NUL, or a terminator that was never written would seem to be present.
constexpr char untouched = 'Z';

TextRead readText(const std::string& fileName) {
  std::string name = fileName; // readConfig takes a mutable char*
  // The 64 bytes after the buffer belong to the same array, so a write that runs a little too far
  // lands in memory the test owns and can inspect.
  std::array<char, configPathCapacity + 64> memory{};
  memory.fill(untouched);
  TextRead result;
  // The box starts at 7,7,7,7 so that a result of 0,0,0,0 proves the reader cleared it.
  result.box = cv::Rect(7, 7, 7, 7);
  readConfig(name.data(), memory.data(), result.box);
  const auto pathEnd = memory.begin() + configPathCapacity;
  result.terminated = std::find(memory.begin(), pathEnd, '\0') != pathEnd;
  // The conversion stops at the first NUL, so it is done only once one is known to lie within the
  // buffer.
  if (result.terminated)
    result.path = memory.data();
  result.tailUntouched =
      std::all_of(pathEnd, memory.end(), [](char byte) { return byte == untouched; });
  return result;
}

// These are EXPECT checks, which do not stop at the first failure, so one run reports a wrong path
// and a wrong box together.
void expectRead(const TextRead& read, const std::string& path, const cv::Rect& box) {
  EXPECT_TRUE(read.terminated);
  EXPECT_TRUE(read.tailUntouched);
  EXPECT_EQ(read.path, path);
  EXPECT_EQ(read.box, box);
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and consist
// of letters, digits and underscores.
struct TextCase {
  std::string name;
  std::string content;
  std::string path;
  cv::Rect box;
};

const cv::Rect none(0, 0, 0, 0);
const std::string line4 = "box rect 1 2 3 4\n";

std::string withLine1(const std::string& line1) { return line1 + "\nskip\nskip\n" + line4; }

// Integers follow C prefixes: 0x10 is 16, 010 is 8 and -0X1f is -31, while 08 stops at the 8 and
// gives 0. The rectangle is all or nothing, so too few integers, a word among them or a value
// beyond int yields 0,0,0,0 and leaves the path as read.
std::vector<TextCase> textCases() {
  return {
      {"PrefixedIntegersReadAsHexAndOctal",
       "file path video.avi\nanything\n\nbox rect 0x10 010 100 80\n", "video.avi",
       cv::Rect(16, 8, 100, 80)},
      {"SignsAndUpperCaseHexPrefix", "a b c.avi\n\n\nl l -0X1f +012 -7 +0\n", "c.avi",
       cv::Rect(-31, 10, -7, 0)},
      {"OctalStopsAtNonOctalDigit", "a b c.avi\n\n\nl l 08 1 2\n", "c.avi", cv::Rect(0, 8, 1, 2)},
      {"IntLimitsAreAccepted", "a b c.avi\n\n\nl l -2147483648 2147483647 0x7fffffff -0x80000000\n",
       "c.avi", cv::Rect(INT_MIN, INT_MAX, INT_MAX, INT_MIN)},
      {"TwoWordLine1GivesEmptyPath", "label1 label2\n\n\n" + line4, "", cv::Rect(1, 2, 3, 4)},
      {"PathIsCutAtTheSpace", "video path my video.avi\n\n\n" + line4, "my", cv::Rect(1, 2, 3, 4)},
      {"AnyWhiteSpaceSeparatesAndLeadsLines",
       "  \t a \t b\t\tc.avi   more words\n\n\n \t l1\tl2  1\t2 3   4 trailing 5\n", "c.avi",
       cv::Rect(1, 2, 3, 4)},
      {"LabelsMayLookLikeNumbers", "1 2 3\n\n\n5 6 7 8 9 10\n", "3", cv::Rect(7, 8, 9, 10)},
      {"ContentAfterLine4IsIgnored", "a b c.avi\nl l 5 5 5 5\n\n" + line4 + "l l 9 9 9 9\nx y z\n",
       "c.avi", cv::Rect(1, 2, 3, 4)},
      {"CrLfLineEnds", "a b c.avi\r\n\r\n\r\nl l 1 2 3 4\r\n", "c.avi", cv::Rect(1, 2, 3, 4)},
      {"LastLineWithoutNewline", "a b c.avi\n\n\nl l 1 2 3 4", "c.avi", cv::Rect(1, 2, 3, 4)},
      {"EmptyFile", "", "", none},
      {"FewerThanFourLinesGiveNoRectangle", "a b c.avi\n" + line4, "c.avi", none},
      {"ThreeIntegersGiveNoRectangle", "a b c.avi\n\n\nl l 1 2 3\n", "c.avi", none},
      {"OneLabelGivesNoRectangle", "a b c.avi\n\n\nl 1 2 3 4\n", "c.avi", none},
      {"NonIntegerGivesNoRectangle", "a b c.avi\n\n\nl l 1 two 3 4\n", "c.avi", none},
      {"CommasDoNotSeparate", "a b c.avi\n\n\nl l 1,2,3,4\n", "c.avi", none},
      {"IntegerPastIntMaxGivesNoRectangle", "a b c.avi\n\n\nl l 2147483648 1 2 3\n", "c.avi", none},
      {"IntegerBelowIntMinGivesNoRectangle", "a b c.avi\n\n\nl l 1 2 3 -0x80000001\n", "c.avi",
       none},
      {"IntegerPastLongGivesNoRectangle", "a b c.avi\n\n\nl l 1 2 3 99999999999999999999\n",
       "c.avi", none},
      // Limits: lines cut at 999 characters, words at 199.
      {"LongLine1IsOneCutLine", withLine1("a b " + std::string(4996, 'p')), std::string(199, 'p'),
       cv::Rect(1, 2, 3, 4)},
      {"WordEndingAtCharacter999IsRead", withLine1("a b" + std::string(986, ' ') + "cccccccccc"),
       "cccccccccc", cv::Rect(1, 2, 3, 4)},
      {"WordStartingAtCharacter1000IsNotRead", withLine1("a b" + std::string(996, ' ') + "c"), "",
       cv::Rect(1, 2, 3, 4)},
      {"LongWordIsCutAndItsTailIsNoWord", withLine1("a " + std::string(500, 'w') + " c.avi"),
       "c.avi", cv::Rect(1, 2, 3, 4)},
      {"LongPathFillsTheBufferExactly", withLine1("a b " + std::string(500, 'p')),
       std::string(199, 'p'), cv::Rect(1, 2, 3, 4)},
      {"LongSkippedLinesDoNotShiftLine4",
       "a b c.avi\n" + std::string(5000, '2') + "\n" + std::string(1000, '3') + "\n" + line4,
       "c.avi", cv::Rect(1, 2, 3, 4)},
      {"LongLine4KeepsItsIntegers",
       "a b c.avi\n\n\nl l 1 2 3 4 " + std::string(5000, 'x') + "\n" + "l l 9 9 9 9\n", "c.avi",
       cv::Rect(1, 2, 3, 4)},
      {"LongLabelOnLine4IsOneWord", "a b c.avi\n\n\n" + std::string(500, 'L') + " l 1 2 3 4\n",
       "c.avi", cv::Rect(1, 2, 3, 4)},
      {"IntegersPastCharacter999AreNotRead",
       "a b c.avi\n\n\nl l" + std::string(1000, ' ') + "1 2 3 4\n", "c.avi", none},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const TextCase& testCase, std::ostream* out) { *out << testCase.name; }

// GoogleTest builds a new fixture object for each case, so each one gets an empty directory and
// the fixed file name cannot clash.
class ReadConfigText : public ::testing::TestWithParam<TextCase> {
protected:
  TempDir dir;
};

TEST_P(ReadConfigText, ReadsPathAndRectangleWithinItsBuffers) {
  const TextCase& testCase = GetParam();
  const TextRead read = readText(dir.write("config.txt", testCase.content));
  expectRead(read, testCase.path, testCase.box);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadConfigText, ::testing::ValuesIn(textCases()),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           return info.param.name;
                         });

TEST(ReadConfig, MissingFileGivesEmptyPathAndNoRectangle) {
  const TempDir dir;
  expectRead(readText(dir.file("absent.txt")), "", none);
}

TEST(ReadConfig, NullArgumentsRaise) {
  const TempDir dir;
  // The string is not const because readConfig takes the file name as a mutable char pointer.
  std::string fileName = dir.write("config.txt", "a b c\n\n\n" + line4);
  std::array<char, configPathCapacity> path{};
  cv::Rect box;
  // Only one argument is null in each call and the others are valid, so each exception can be
  // traced to its own null.
  EXPECT_THROW(readConfig(nullptr, path.data(), box), cv::Exception);
  EXPECT_THROW(readConfig(fileName.data(), nullptr, box), cv::Exception);
}

// Storage documents, in each format cv::FileStorage picks from the extension.
class StorageFormat : public ::testing::TestWithParam<std::string> {
protected:
  // The name is the same on each call within a test, so what one call writes the next one reads.
  // The parameter brings the extension, dot included, and with it the format.
  std::string document() const { return dir.file("config" + GetParam()); }
  TempDir dir;
};

TEST_P(StorageFormat, ReadXMLGivesBackWhatWriteXMLWrote) {
  // The values test storage, not plausibility: an empty path, a negative width and both int limits
  // must come back unchanged. The third path holds characters with a meaning in XML, YAML or JSON
  // and checks that they are escaped.
  const std::vector<std::pair<std::string, cv::Rect>> values = {
      {"videos/clip 1.avi", cv::Rect(16, 8, 100, 80)},
      {"", cv::Rect(INT_MIN, INT_MAX, -1, 0)},
      {"[odd] {name}: #1 <&> \"q\" 'q'.avi", cv::Rect(1, 2, 3, 4)},
  };
  for (const auto& [path, box] : values) {
    writeXML(document(), path, box);
    std::string readPath = "stale";
    cv::Rect readBox(7, 7, 7, 7);
    readXML(document(), readPath, readBox);
    EXPECT_EQ(readPath, path);
    EXPECT_EQ(readBox, box);
  }
}

TEST_P(StorageFormat, WriteXMLWritesTheFiveKeysInOrder) {
  writeXML(document(), "clip.avi", cv::Rect(1, 2, 3, 4));
  // The document is opened with OpenCV directly, since readXML looks keys up by name and would
  // hide both their order and their stored types.
  cv::FileStorage storage(document(), cv::FileStorage::READ);
  ASSERT_TRUE(storage.isOpened());
  const cv::FileNode root = storage.root();
  const std::vector<std::string> keys = root.keys();
  EXPECT_EQ(keys,
            (std::vector<std::string>{"videoPath", "topLeft_x", "topLeft_y", "width", "height"}));
  EXPECT_TRUE(root["videoPath"].isString());
  for (const char* key : {"topLeft_x", "topLeft_y", "width", "height"})
    EXPECT_TRUE(root[key].isInt()) << key;
}

TEST_P(StorageFormat, WriteXMLReplacesAnExistingFile) {
  // This name must equal the one document() builds, otherwise the old content would lie in another
  // file and nothing would be replaced.
  dir.write("config" + GetParam(), "old content that is no document\n");
  writeXML(document(), "new.avi", cv::Rect(5, 6, 7, 8));
  std::string path;
  cv::Rect box;
  readXML(document(), path, box);
  EXPECT_EQ(path, "new.avi");
  EXPECT_EQ(box, cv::Rect(5, 6, 7, 8));
}

INSTANTIATE_TEST_SUITE_P(Formats, StorageFormat, ::testing::Values(".xml", ".yml", ".json"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Dropping the first character turns .xml into xml, because a dot is
                           // not allowed in a test name.
                           return info.param.substr(1);
                         });

struct DocumentCase {
  std::string name;
  std::string fileName;
  std::string content;
  std::string path;
  cv::Rect box;
};

// A document without width gives a width of 0 and keeps its other values, unlike the text form,
// where one missing integer voids the rectangle. Keys may come in any order, and a videoPath
// nested under another key must not replace the one at the top level.
std::vector<DocumentCase> documentCases() {
  return {
      {"XmlWithoutWidth", "config.xml",
       "<?xml version=\"1.0\"?>\n<opencv_storage>\n<videoPath>clip.avi</videoPath>\n"
       "<topLeft_x>1</topLeft_x>\n<topLeft_y>2</topLeft_y>\n<height>4</height>\n"
       "</opencv_storage>\n",
       "clip.avi", cv::Rect(1, 2, 0, 4)},
      {"YamlWithoutWidth", "config.yml",
       "%YAML:1.0\n---\nvideoPath: clip.avi\ntopLeft_x: 1\ntopLeft_y: 2\nheight: 4\n", "clip.avi",
       cv::Rect(1, 2, 0, 4)},
      {"XmlReorderedWithExtraKeys", "config.xml",
       "<?xml version=\"1.0\"?>\n<opencv_storage>\n<height>4</height>\n<fps>30</fps>\n"
       "<width>3</width>\n<videoPath>\"my clip.avi\"</videoPath>\n<topLeft_y>2</topLeft_y>\n"
       "<extra><videoPath>other.avi</videoPath></extra>\n<topLeft_x>1</topLeft_x>\n"
       "</opencv_storage>\n",
       "my clip.avi", cv::Rect(1, 2, 3, 4)},
      {"YamlReorderedWithExtraKeys", "config.yml",
       "%YAML:1.0\n---\nheight: 4\nfps: 30\nwidth: 3\nvideoPath: \"my clip.avi\"\ntopLeft_y: 2\n"
       "extra:\n  videoPath: other.avi\ntopLeft_x: 1\n",
       "my clip.avi", cv::Rect(1, 2, 3, 4)},
      {"JsonReorderedWithExtraKeys", "config.json",
       "{\n\"height\": 4, \"fps\": 30, \"width\": 3, \"videoPath\": \"my clip.avi\",\n"
       "\"topLeft_y\": 2, \"extra\": {\"videoPath\": \"other.avi\"}, \"topLeft_x\": 1\n}\n",
       "my clip.avi", cv::Rect(1, 2, 3, 4)},
      {"OnlyOtherKeys", "config.yml", "%YAML:1.0\n---\nfps: 30\nname: clip\n", "", none},
  };
}

void PrintTo(const DocumentCase& testCase, std::ostream* out) { *out << testCase.name; }

class ReadXMLDocument : public ::testing::TestWithParam<DocumentCase> {
protected:
  TempDir dir;
};

TEST_P(ReadXMLDocument, LooksUpEachKeyAndReadsAbsentOnesAsEmpty) {
  const DocumentCase& testCase = GetParam();
  // Both outputs start with values found in no case, so an absent key has to be reset to empty or
  // 0, not skipped.
  std::string path = "stale";
  cv::Rect box(7, 7, 7, 7);
  readXML(dir.write(testCase.fileName, testCase.content), path, box);
  EXPECT_EQ(path, testCase.path);
  EXPECT_EQ(box, testCase.box);
}

INSTANTIATE_TEST_SUITE_P(Documents, ReadXMLDocument, ::testing::ValuesIn(documentCases()),
                         [](const ::testing::TestParamInfo<DocumentCase>& info) {
                           return info.param.name;
                         });

// An absent document is not an error for readXML: it clears both outputs and returns. Only content
// that cannot be parsed raises, as the next test shows.
TEST(ReadXML, MissingDocumentGivesEmptyPathAndNoRectangle) {
  const TempDir dir;
  std::string path = "stale";
  cv::Rect box(7, 7, 7, 7);
  readXML(dir.file("absent.yml"), path, box);
  EXPECT_EQ(path, "");
  EXPECT_EQ(box, none);
}

TEST(ReadXML, UnparsableDocumentsRaise) {
  const TempDir dir;
  // The XML closes an element under the wrong name, the YAML list has no closing bracket and the
  // JSON object has no closing brace.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"broken.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<videoPath>a</width>\n"},
      {"broken.yml", "%YAML:1.0\n---\nvideoPath: [unclosed\n"},
      {"broken.json", "{ \"videoPath\": \"a\",\n"},
  };
  for (const auto& [name, content] : documents) {
    std::string path;
    cv::Rect box;
    EXPECT_THROW(readXML(dir.write(name, content), path, box), cv::Exception) << name;
  }
}

TEST(WriteXML, UnwritableFileIsSkippedQuietly) {
  const TempDir dir;
  // The subdirectory is not created, so the file cannot be opened for writing. writeXML then
  // returns without an exception and leaves no file.
  const std::string fileName = dir.file("missing/config.yml");
  EXPECT_NO_THROW(writeXML(fileName, "clip.avi", cv::Rect(1, 2, 3, 4)));
  EXPECT_FALSE(std::filesystem::exists(fileName));
}

// The optional settings beside the video and the rectangle.
ConfigSettings fullSettings() {
  ConfigSettings settings;
  settings.tracker = "robust";
  settings.feature = "auto";
  settings.vMin = 20;
  settings.vMax = 256;
  settings.sMin = 0;
  return settings;
}

// An absent setting equals only another absent one, so this comparison also catches a value that
// appears where none was written.
void expectSameSettings(const ConfigSettings& read, const ConfigSettings& written) {
  EXPECT_EQ(read.tracker, written.tracker);
  EXPECT_EQ(read.feature, written.feature);
  EXPECT_EQ(read.vMin, written.vMin);
  EXPECT_EQ(read.vMax, written.vMax);
  EXPECT_EQ(read.sMin, written.sMin);
}

TEST_P(StorageFormat, WriteConfigXMLAddsTheSettingsAfterTheFiveKeys) {
  std::string error;
  ASSERT_TRUE(writeConfigXML(document(), "clip.avi", cv::Rect(1, 2, 3, 4), fullSettings(), error))
      << error;
  cv::FileStorage storage(document(), cv::FileStorage::READ);
  ASSERT_TRUE(storage.isOpened());
  // The five original keys stay in front and the settings follow. readXML and readSettingsXML are
  // then both run on this one file, each taking its own part.
  EXPECT_EQ(storage.root().keys(),
            (std::vector<std::string>{"videoPath", "topLeft_x", "topLeft_y", "width", "height",
                                      "tracker", "feature", "vmin", "vmax", "smin"}));
  std::string path;
  cv::Rect box;
  readXML(document(), path, box);
  EXPECT_EQ(path, "clip.avi");
  EXPECT_EQ(box, cv::Rect(1, 2, 3, 4));
  ConfigSettings read;
  std::string wrong;
  ASSERT_TRUE(readSettingsXML(document(), read, wrong)) << wrong;
  expectSameSettings(read, fullSettings());
}

TEST_P(StorageFormat, SettingsThatAreAbsentAreNeitherWrittenNorRead) {
  ConfigSettings some;
  some.vMax = 200;
  std::string error;
  ASSERT_TRUE(writeConfigXML(document(), "clip.avi", cv::Rect(1, 2, 3, 4), some, error)) << error;
  ConfigSettings read;
  std::string wrong;
  ASSERT_TRUE(readSettingsXML(document(), read, wrong)) << wrong;
  expectSameSettings(read, some);
  // This replaces the file written above by one with just the five keys, so the vmax of 200 must
  // be gone. The local variable none hides the empty rectangle of that name inside this test.
  writeXML(document(), "clip.avi", cv::Rect(1, 2, 3, 4));
  ConfigSettings none;
  ASSERT_TRUE(readSettingsXML(document(), none, wrong)) << wrong;
  expectSameSettings(none, ConfigSettings());
}

TEST(ReadSettingsXML, ValuesOfTheWrongKindAreRefused) {
  const TempDir dir;
  // A real number such as 2.5 is refused, not rounded, and a number does not pass for a word. The
  // message names the key so that the user can find the entry.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"vmin: high\n", "vmin holds no whole number"},
      {"smin: 2.5\n", "smin holds no whole number"},
      {"vmax: [1, 2]\n", "vmax holds no whole number"},
      {"tracker: 3\n", "tracker holds no word"},
      {"feature:\n  name: hue\n", "feature holds no word"}};
  for (const auto& [content, message] : documents) {
    ConfigSettings settings;
    std::string wrong;
    EXPECT_FALSE(
        readSettingsXML(dir.write("config.yml", "%YAML:1.0\n---\n" + content), settings, wrong))
        << content;
    EXPECT_EQ(wrong, message);
  }
}

// An empty wrong means that the read must succeed. Otherwise it holds the exact message, and the
// settings column is not compared.
struct SettingLinesCase {
  std::string name;
  std::string after4; // the lines after line 4
  ConfigSettings settings;
  std::string wrong; // empty: read
};

std::vector<SettingLinesCase> settingLinesCases() {
  ConfigSettings kinds;
  kinds.tracker = "robust";
  kinds.feature = "lbp-hue";
  return {
      {"NothingAfterLine4", "", ConfigSettings(), ""},
      {"AllKeys", "tracker: robust\nfeature: auto\nvmin: 20\nvmax: 256\nsmin: 0\n", fullSettings(),
       ""},
      {"OtherLinesAreNotRead",
       "# tuned\nl l 9 9 9 9\nnote: dim light\nx y z\ntracker: robust\n"
       "feature: lbp-hue\n",
       kinds, ""},
      {"WordsBeforeTheColonAreNoKey", "the vmin: 12\n", ConfigSettings(), ""},
      {"NotAWholeNumber", "vmin: bright\n", ConfigSettings(),
       "line 5: vmin takes a whole number, not 'bright'"},
      {"EmptyNumber", "\nsmin:\n", ConfigSettings(), "line 6: smin takes a whole number, not ''"},
      {"GivenTwice", "tracker: classic\ntracker: robust\n", ConfigSettings(),
       "line 6: tracker is given twice"},
  };
}

void PrintTo(const SettingLinesCase& testCase, std::ostream* out) { *out << testCase.name; }

class ReadConfigSettings : public ::testing::TestWithParam<SettingLinesCase> {
protected:
  TempDir dir;
};

TEST_P(ReadConfigSettings, ReadsKeyLinesAfterLine4AndLeavesReadConfigAsItWas) {
  const SettingLinesCase& testCase = GetParam();
  const std::string file = dir.write(
      "config.txt", "video path: c.avi\nvmin: 99\n\ntarget rect: 1 2 3 4\n" + testCase.after4);
  // readConfig runs on the same file to show that lines after the fourth change neither its path
  // nor its rectangle.
  expectRead(readText(file), "c.avi", cv::Rect(1, 2, 3, 4));
  ConfigSettings settings;
  std::string wrong;
  EXPECT_EQ(readConfigSettings(file, settings, wrong), testCase.wrong.empty());
  EXPECT_EQ(wrong, testCase.wrong);
  if (testCase.wrong.empty())
    expectSameSettings(settings, testCase.settings);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadConfigSettings, ::testing::ValuesIn(settingLinesCases()),
                         [](const ::testing::TestParamInfo<SettingLinesCase>& info) {
                           return info.param.name;
                         });

TEST(ReadConfigSettings, WhiteSpaceAroundKeysAndValuesIsNotPartOfThem) {
  const TempDir dir;
  // The lines cover no blank after the colon, a carriage return, a leading tab and trailing
  // blanks. None of these may end up in a key or make a number invalid.
  const std::string file = dir.write(
      "config.txt", "a b c.avi\n\n\nl l 1 2 3 4\n  smin:40\r\n\tvmax: 250\nvmin:   5  \n");
  ConfigSettings settings;
  std::string wrong;
  ASSERT_TRUE(readConfigSettings(file, settings, wrong)) << wrong;
  EXPECT_EQ(settings.sMin, 40);
  EXPECT_EQ(settings.vMax, 250);
  EXPECT_EQ(settings.vMin, 5);
  EXPECT_FALSE(settings.tracker);
}

// The value column counts only when taken is true. For a refused text the test expects the output
// to keep its starting value.
struct WholeNumberCase {
  const char* name;
  std::string text;
  long low, high;
  bool taken;
  long value;
};

// The one reader of the command line's and the files' whole numbers: its
// bounds are inclusive, and nothing may follow the number.
TEST(ParseWholeNumber, TakesOnlyAWholeNumberWithinItsBounds) {
  // Numbers are decimal here, so 010 gives 10, while the rectangle line of a text file reads it as
  // 8. The NUL case passes its length of 4, or the string would end after 12, and splits the
  // literal so that the 3 does not join the escape. With LONG_MAX as upper bound, only overflow
  // detection can refuse the twenty nines.
  const WholeNumberCase cases[] = {
      {"plain", "42", 0, 100, true, 42},
      {"low bound", "0", 0, 100, true, 0},
      {"high bound", "100", 0, 100, true, 100},
      {"above", "101", 0, 100, false, 0},
      {"below", "-1", 0, 100, false, 0},
      {"int's least", std::to_string(INT_MIN), INT_MIN, INT_MAX, true, INT_MIN},
      {"past int", "2147483648", INT_MIN, INT_MAX, false, 0},
      {"past long", "99999999999999999999", 0, LONG_MAX, false, 0},
      {"trailing word", "12ab", 0, 100, false, 0},
      {"trailing blank", "12 ", 0, 100, false, 0},
      {"a NUL inside",
       std::string("12\0"
                   "3",
                   4),
       0, 100, false, 0},
      {"real", "1.5", 0, 100, false, 0},
      {"empty", "", 0, 100, false, 0},
      {"leading zeros, decimal", "010", 0, 100, true, 10},
  };
  for (const WholeNumberCase& c : cases) {
    // The start value of -7 is the expected result of no accepted case, so it shows whether a
    // refused text still wrote to the output.
    long value = -7;
    EXPECT_EQ(parseWholeNumber(c.text, c.low, c.high, value), c.taken) << c.name;
    EXPECT_EQ(value, c.taken ? c.value : -7) << c.name << ": untouched when refused";
  }
}

TEST(ReadConfigFile, ReadsEitherFormatByItsNameAndRefusesWhatIsNoFile) {
  const TempDir dir;
  const std::string text = dir.write("run.txt", "a b c.avi\n\n\nl l 1 2 3 4\nvmin: 20\n");
  // The extension is in capitals, so this also checks that the choice of format ignores case.
  const std::string document = dir.write("run.YML", "%YAML:1.0\n---\nvideoPath: d.avi\n"
                                                    "topLeft_x: 5\ntopLeft_y: 6\nwidth: 7\n"
                                                    "height: 8\ntracker: robust\n");
  std::string video;
  cv::Rect box;
  ConfigSettings settings;
  std::string message;
  ASSERT_TRUE(readConfigFile(text, video, box, settings, message)) << message;
  EXPECT_EQ(video, "c.avi");
  EXPECT_EQ(box, cv::Rect(1, 2, 3, 4));
  EXPECT_EQ(settings.vMin, 20);
  // This drops the vmin of 20 left by the first read, so the second one starts without settings.
  settings = ConfigSettings();
  ASSERT_TRUE(readConfigFile(document, video, box, settings, message)) << message;
  EXPECT_EQ(video, "d.avi");
  EXPECT_EQ(box, cv::Rect(5, 6, 7, 8));
  EXPECT_EQ(settings.tracker, std::optional<std::string>("robust"));
  // Joining an empty name gives the directory itself, which exists but is no regular file. The
  // name after it does not exist and gets a different message.
  EXPECT_FALSE(readConfigFile(dir.file(""), video, box, settings, message));
  EXPECT_EQ(message, "is not a regular file");
  EXPECT_FALSE(readConfigFile(dir.file("missing.txt"), video, box, settings, message));
  EXPECT_EQ(message, "cannot be read");
}

} // namespace
