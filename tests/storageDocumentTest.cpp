// The parser of configuration storage documents: the forms cv::FileStorage
// writes and that people write by hand, and the documents it refuses.
#include "config/storageDocument.h"
#include "config/configFile.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// What the parser must give for one top-level key. The text is that of a scalar; the cases leave
// it empty for a sequence or a map, whose contents are not compared.
struct Entry {
  std::string key;
  ValueKind kind;
  std::string text;
};

// The name becomes the last part of the test's name, so it must be unique in its table and hold
// only letters and digits.
struct ReadCase {
  std::string name;
  std::string document;
  std::vector<Entry> entries;
};

// GoogleTest finds this through the argument's namespace when it prints a parameter; without it a
// failure would dump the bytes of the struct.
void PrintTo(const ReadCase& testCase, std::ostream* out) { *out << testCase.name; }

const std::string yaml = "%YAML:1.0\n---\n";
const std::string xml = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
const std::string xmlEnd = "</opencv_storage>\n";

// All the opening marks come first, then all the closing ones: nested("[", "]", 3) gives "[[[]]]".
// The innermost pair is empty.
std::string nested(const std::string& open, const std::string& close, int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level)
    text += open;
  for (int level = 0; level < depth; ++level)
    text += close;
  return text;
}

// A file of this content in a fresh folder.
std::string written(const std::string& name, const std::string& content) {
  // Binary mode keeps the bytes as given, line ends included. The stream is a temporary, closed at
  // the end of its statement, so the content is in the file before a caller opens it.
  const std::string file = freshDir("storage_document") + "/" + name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

// Short names for the tables below. They do not clash with the standard types string and map,
// which this file writes with std:: in front.
constexpr ValueKind integer = ValueKind::INTEGER;
constexpr ValueKind real = ValueKind::REAL;
constexpr ValueKind string = ValueKind::STRING;
constexpr ValueKind sequence = ValueKind::SEQUENCE;
constexpr ValueKind map = ValueKind::MAP;

// A scalar's text is kept as written, only unquoted and unescaped: 010 stays "010", and
// 99999999999 is still an integer, since the range of int is checked by the readers of single
// keys. Depth counts the values, not the document around them: 64 brackets pass in YAML and in
// JSON, where the outer brace is not counted, while XML takes 63 inner elements because <deep> is
// itself the first level. What follows the YAML end mark "..." gives no entry.
std::vector<ReadCase> readCases() {
  return {
      {"YamlScalars",
       yaml + "a: 010\nb: 0x10\nc: -5 # comment\nd: 90.7\ne: .inf\nf: clip.avi\ng: 'it''s'\n"
              "h: \"q\\\"\\\\\\t\\'\"\ni: 99999999999\nj: \"\"\nk: C:/clips/a b.avi\n",
       {{"a", integer, "010"},
        {"b", integer, "0x10"},
        {"c", integer, "-5"},
        {"d", real, "90.7"},
        {"e", real, ".inf"},
        {"f", string, "clip.avi"},
        {"g", string, "it's"},
        {"h", string, "q\"\\\t'"},
        {"i", integer, "99999999999"},
        {"j", string, ""},
        {"k", string, "C:/clips/a b.avi"}}},
      {"YamlCollections",
       "%YAML:1.0\n# a comment\nm: !!opencv-matrix\n  rows: 1\n  dt: u\n  data: [ 1 ]\n\n"
       "s:\n  - 1\n  - [2, {a: \"]\"}]\nf: [1,\n    2] # two\ne: {}\nafter: 1\r\n...\nnot: read\n",
       {{"m", map, ""},
        {"s", sequence, ""},
        {"f", sequence, ""},
        {"e", map, ""},
        {"after", integer, "1"}}},
      {"YamlIndentedKeys",
       "%YAML:1.0\n  width: 3\n  height: 4\n",
       {{"width", integer, "3"}, {"height", integer, "4"}}},
      {"YamlNestedWithinTheLimit",
       yaml + "deep: " + nested("[", "]", 64) + "\nnext: 1\n",
       {{"deep", sequence, ""}, {"next", integer, "1"}}},
      {"XmlScalars",
       xml +
           "<a>010</a>\n<b> 1e2 </b>\n<c>\"my clip.avi\"</c>\n<d>a\\b</d>\n"
           "<e>\"&lt;&amp;&gt;&quot;&apos;&#65;&#xe9;\"</e>\n<f></f>\n<g>\"\"</g>\n"
           "<h><!-- note -->5</h>\n" +
           xmlEnd,
       {{"a", integer, "010"},
        {"b", real, "1e2"},
        {"c", string, "my clip.avi"},
        {"d", string, "a\\b"},
        {"e", string, "<&>\"'A\xc3\xa9"},
        {"f", string, ""},
        {"g", string, ""},
        {"h", integer, "5"}}},
      {"XmlCollections",
       "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- c -->\n<opencv_storage>\n"
       "<m type_id=\"opencv-matrix\"><rows>1</rows><data>1 2</data></m>\n"
       "<s><_>1</_><_><a>2</a></_></s>\n<w>90 1</w>\n" +
           xmlEnd + "<!-- c -->\n",
       {{"m", map, ""}, {"s", sequence, ""}, {"w", sequence, ""}}},
      {"XmlNestedWithinTheLimit",
       xml + "<deep>" + nested("<a>", "</a>", 63) + "</deep>\n" + xmlEnd,
       {{"deep", map, ""}}},
      {"JsonValues",
       "{\n  \"a\": 010, \"b\": +5, \"c\": .5, \"d\": \"x\\u00e9\\ud83d\\ude00\\n\\/\",\n"
       "  \"e\": [1, [2], {\"f\": 3},], \"g\": {}, \"h\": \"\\'q\\'\",\n}\n",
       {{"a", integer, "010"},
        {"b", integer, "+5"},
        {"c", real, ".5"},
        {"d", string, "x\xc3\xa9\xf0\x9f\x98\x80\n/"},
        {"e", sequence, ""},
        {"g", map, ""},
        {"h", string, "'q'"}}},
      {"JsonNestedWithinTheLimit",
       "{\"deep\": " + nested("[", "]", 64) + "}",
       {{"deep", sequence, ""}}},
      {"OnlyADirective", "%YAML:1.0\n", {}},
  };
}

class ReadDocument : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDocument, GivesTheTopLevelEntriesInOrder) {
  const DocumentEntries entries = parseStorageDocument(GetParam().document);
  // Ends the test on a different count, since the loop would otherwise index past the end of the
  // shorter list.
  ASSERT_EQ(entries.size(), GetParam().entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const Entry& expected = GetParam().entries[index];
    // Names the key in the message of any check that fails in this pass.
    SCOPED_TRACE(expected.key);
    EXPECT_EQ(entries[index].first, expected.key);
    EXPECT_EQ(entries[index].second.kind, expected.kind);
    EXPECT_EQ(entries[index].second.text, expected.text);
  }
}

// The lambda puts the case's name in place of an index, as in
// Documents/ReadDocument.GivesTheTopLevelEntriesInOrder/YamlScalars, so a single case can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Documents, ReadDocument, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           return info.param.name;
                         });

// A document that must be refused. The message may be just a piece of the error's text, and it may
// include the line number where the case is to pin it.
struct RefusedCase {
  std::string name;
  std::string document;
  std::string message; // in the parse error's text, after "line N: "
};

void PrintTo(const RefusedCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<RefusedCase> refusedCases() {
  const std::string deeper = "nests deeper than 64 levels";
  return {
      // OpenCV's parser looped for ever on this, under any name.
      {"HangingYaml", "%YAML:1.0\n -*-\n-\n",
       "line 2: a sequence where the document's keys belong"},
      // And overflowed the stack on these.
      {"DeepYamlFlow", yaml + "a: " + nested("[", "]", 50000) + "\n", "line 3: " + deeper},
      {"DeepYamlJustBeyond", yaml + "a: " + nested("{", "}", 65) + "\n", "line 3: " + deeper},
      {"DeepXml", xml + nested("<a>", "</a>", 50000) + xmlEnd, "line 3: " + deeper},
      {"DeepJson", "{\"a\":\n" + nested("[", "]", 100000) + "}", "line 2: " + deeper},
      {"DeepJsonJustBeyond", "{\"a\": " + nested("[", "]", 65) + "}", "line 1: " + deeper},
      {"NoSignature", "videoPath: a\n", "line 1: the document starts with none of"},
      {"Empty", "", "line 1: the document starts with none of"},
      {"NulByte", yaml + "a: 1\n" + std::string(1, '\0'), "line 4: a NUL byte"},
      {"YamlKeyTwice", yaml + "width: 3\nwidth: 4\n", "line 4: 'width' is given twice"},
      {"YamlTabIndent", yaml + "a: 1\n\tb: 2\n", "line 4: a tab in the indentation"},
      {"YamlUnclosedFlow", yaml + "videoPath: [unclosed\n", "line 3: '[' is not closed"},
      {"YamlStrayBracket", yaml + "a: [1]]\n", "line 3: text after the closing bracket"},
      {"YamlUnclosedQuote", yaml + "a: \"b\n", "line 3: a quote that is not closed"},
      {"YamlTextAfterQuote", yaml + "a: \"b\" c\n", "line 3: text after the closing quote"},
      {"YamlContinuedScalar", yaml + "a: b\n  c\n", "line 4: the value above goes on"},
      {"YamlNoColon", yaml + "a\n", "line 3: no 'key: value'"},
      {"YamlBadKey", yaml + "1a: 1\n", "line 3: '1a' is no key"},
      {"YamlDedent", "%YAML:1.0\n  a: 1\nb: 2\n", "line 3: less indented"},
      {"YamlSecondDocument", yaml + "a: 1\n---\nb: 2\n", "line 4: a second document"},
      {"YamlBlockScalar", yaml + "a: |\n", "line 3: '|' starts no value"},
      {"YamlUnknownEscape", yaml + "a: \"\\q\"\n", "line 3: an escape"},
      {"XmlUnclosedDeclaration", "<?xml v=", "line 1: the <?xml declaration is not closed"},
      {"XmlOtherRoot", "<?xml version=\"1.0\"?>\n<root></root>\n",
       "line 2: the document's element"},
      {"XmlMismatchedTag", xml + "<videoPath>a</width>\n", "line 3: </width> closes <videoPath>"},
      {"XmlUnclosed", xml + "<width>3", "line 3: <width> is not closed"},
      {"XmlNoEnd", xml + "<width>3</width>\n", "</opencv_storage> is missing"},
      {"XmlAfterRoot", xml + xmlEnd + "<a>1</a>\n", "line 4: content after </opencv_storage>"},
      {"XmlAttributeCut", xml + "<width a=  \n", "an attribute value that is not quoted"},
      {"XmlEmptyElementTag", xml + "<width/>\n" + xmlEnd, "an empty-element tag"},
      {"XmlBadEntity", xml + "<a>x&y</a>\n" + xmlEnd, "an '&' that starts no reference"},
      {"XmlNulReference", xml + "<a>&#0;</a>\n" + xmlEnd, "&#0; is no reference"},
      // Found by the fuzzer: an empty reference threw std::out_of_range.
      {"XmlEmptyReference", xml + "<a>\"a&;\"</a>\n" + xmlEnd, "&; is no reference"},
      {"XmlNamedReferenceOnTwoLines", xml + "<a>\"&a\nb;\"</a>\n" + xmlEnd,
       "&a?b; is no reference"},
      {"XmlTextAndElements", xml + "<a>1<b>2</b></a>\n" + xmlEnd, "<a> holds text beside"},
      {"XmlKeyTwice", xml + "<a>1</a>\n<a>2</a>\n" + xmlEnd, "line 4: 'a' is given twice"},
      {"JsonCut", "{ \"videoPath\": \"a\",\n", "line 2: a key that is not a quoted string"},
      {"JsonBareWord", "{\"a\": true}", "line 1: 'true' is no value"},
      {"JsonMissingComma", "{\"a\": 1 \"b\": 2}", "a ',' or '}' is missing"},
      {"JsonAfterObject", "{\"a\": 1}\n{}", "line 2: content after the closing '}'"},
      {"JsonLoneSurrogate", "{\"a\": \"\\ud800\"}", "\\u escapes no character"},
      {"JsonKeyTwice", "{\"a\": 1,\n \"a\": 2}", "line 2: 'a' is given twice"},
      // Messages stay on one line and short.
      {"JsonKeyWithNewlineTwice", "{\"a\\nb\": 1, \"a\\nb\": 2}", "'a?b' is given twice"},
      {"XmlLongTagMismatched", xml + "<" + std::string(100, 'k') + ">1</b>\n",
       "</b> closes <" + std::string(40, 'k') + "...>"},
  };
}

class RefusedDocument : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDocument, IsAParseErrorNamingTheLine) {
  // Caught by hand, as EXPECT_THROW would not give access to the error's code and text. FAIL
  // returns from the test, so a document that is accepted cannot pass unnoticed.
  try {
    parseStorageDocument(GetParam().document);
    FAIL() << "no error raised";
  } catch (const cv::Exception& error) {
    EXPECT_EQ(error.code, cv::Error::StsParseError);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with "line ". It holds even for the cases whose expected message names no
    // line.
    EXPECT_EQ(error.err.rfind("line ", 0), 0U) << error.err;
    EXPECT_NE(error.err.find(GetParam().message), std::string::npos) << error.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, RefusedDocument, ::testing::ValuesIn(refusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return info.param.name;
                         });

TEST(ReadStorageDocument, ReadsUpToTheLimitAndRefusesALargerFile) {
  // The head ends in '#', so the filler that follows is one long comment and adds no entry.
  const std::string head = "%YAML:1.0\nwidth: 3\n#";
  // The head is 20 bytes and the final newline one more, so the filler is the limit less 21 and
  // the file has exactly documentByteLimit bytes.
  const std::string atLimit = head + std::string(documentByteLimit - head.size() - 1, 'x') + "\n";
  const DocumentEntries entries = readStorageDocument(written("limit.yml", atLimit));
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].second.text, "3");
  // One byte more, and only an empty line, so the size is the one thing that can be refused here.
  EXPECT_THROW(readStorageDocument(written("larger.yml", atLimit + "\n")), cv::Exception);
  // A file that does not exist reads as a document without entries, not as an error.
  EXPECT_TRUE(readStorageDocument(freshDir("storage_document") + "/absent.yml").empty());
}

// What writeXML writes, readXML gives back, for paths that need quoting or
// escaping in each format.
TEST(StorageDocument, ReadsBackTheWritersPathsInEachFormat) {
  const std::string dir = freshDir("storage_document");
  // Written bare, many of these would come back as something else: "#c" as a comment, "a: b" as a
  // key with a value, "1.5" and "2024" as numbers, "&amp;" as a plain '&' in XML, and " lead"
  // without its space.
  const std::vector<std::string> paths = {"C:\\clips\\a b.avi",
                                          "tab\there",
                                          "uni\xc3\xa9.avi",
                                          "#c",
                                          "a: b",
                                          "x,y",
                                          "1.5",
                                          "2024",
                                          "&amp;",
                                          "<x>",
                                          "-x",
                                          " lead",
                                          "new\nline"};
  for (const char* extension : {".yml", ".xml", ".json"})
    for (const std::string& path : paths) {
      // The brackets are needed: extension + " " would add two pointers, which does not compile.
      SCOPED_TRACE(extension + (" " + path));
      const std::string file = dir + "/round" + extension;
      // INT_MIN and INT_MAX are the ends of the accepted range, so a reader that is off by one at
      // either end fails here. The file is overwritten on each pass.
      writeXML(file, path, cv::Rect(INT_MIN, -1, INT_MAX, 0));
      // Declared inside the loop so that the result of the pass before cannot stand in for a value
      // that was not read.
      std::string read;
      cv::Rect box;
      readXML(file, read, box);
      EXPECT_EQ(read, path);
      EXPECT_EQ(box, cv::Rect(INT_MIN, -1, INT_MAX, 0));
    }
}

// Here the message is compared whole, unlike that of RefusedCase.
struct TargetCase {
  std::string name;
  std::string keys; // after the YAML head
  std::string wrong;
};

void PrintTo(const TargetCase& testCase, std::ostream* out) { *out << testCase.name; }

class RefusedTarget : public ::testing::TestWithParam<TargetCase> {};

// OpenCV read a string or a sequence as INT_MAX, rounded 90.7 to 91 and
// wrapped numbers beyond int.
TEST_P(RefusedTarget, LeavesThePathAndBoxAndSaysWhatIsWrong) {
  // The videoPath is valid and comes before the faulty key, so the test also shows that a good
  // path is not handed out when a later key is refused.
  const std::string file = written("target.yml", yaml + "videoPath: a.avi\n" + GetParam().keys);
  // Marker values: if the reader assigned either output before it had checked every key, they
  // would be gone.
  std::string path = "stale";
  cv::Rect box(7, 7, 7, 7);
  std::string wrong;
  EXPECT_FALSE(readTargetXML(file, path, box, wrong));
  EXPECT_EQ(wrong, GetParam().wrong);
  EXPECT_EQ(path, "stale");
  EXPECT_EQ(box, cv::Rect(7, 7, 7, 7));
  // The same file through the other reader, which reports the fault by throwing instead of
  // returning false with a message.
  EXPECT_THROW(readXML(file, path, box), cv::Exception);
}

// BeyondInt is 2^32 + 10, which would wrap to a harmless-looking 10. BelowInt is one less than
// INT_MIN, the nearest number that has to be refused.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedTarget,
    ::testing::Values(
        TargetCase{"Word", "width: \"ninety\"\n", "width holds no whole number"},
        TargetCase{"Sequence", "width: [90, 1]\n", "width holds no whole number"},
        TargetCase{"Real", "width: 90.7\n", "width holds no whole number"},
        TargetCase{"Map", "height:\n  a: 1\n", "height holds no whole number"},
        TargetCase{"BeyondInt", "topLeft_x: 4294967306\n",
                   "topLeft_x takes a whole number from -2147483648 to 2147483647, not "
                   "'4294967306'"},
        TargetCase{"BelowInt", "topLeft_y: -2147483649\n",
                   "topLeft_y takes a whole number from -2147483648 to 2147483647, not "
                   "'-2147483649'"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// The counterpart of the cases above: the number is valid and the path is a sequence.
TEST(ReadTargetXML, PathOfTheWrongKindIsRefused) {
  std::string path;
  cv::Rect box;
  std::string wrong;
  EXPECT_FALSE(
      readTargetXML(written("t.yml", yaml + "videoPath: [a]\nwidth: 3\n"), path, box, wrong));
  EXPECT_EQ(wrong, "videoPath holds no text");
}

// Wrapped to 32 bits the number would be 10, a believable threshold, so both the message and the
// untouched vMin are checked.
TEST(ReadSettingsXML, ThresholdBeyondIntIsRefusedNotWrapped) {
  ConfigSettings settings;
  std::string wrong;
  EXPECT_FALSE(readSettingsXML(written("s.yml", yaml + "vmin: 4294967306\n"), settings, wrong));
  EXPECT_EQ(wrong, "vmin takes a whole number from -2147483648 to 2147483647, not '4294967306'");
  EXPECT_FALSE(settings.vMin);
}

} // namespace
