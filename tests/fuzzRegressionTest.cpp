// Inputs the fuzz targets in fuzz/ found crashes or broken promises with,
// kept as tests of the behaviour that replaced them.
#include "config/configFile.h"
#include "search/camShift.h"
#include "texture/LBP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

// A document in a fresh directory, removed with it.
class DocumentFile {
public:
  DocumentFile(const std::string& extension, const std::string& content) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "objtrack-fuzz-regression-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary directory");
    dir = pattern;
    name = (dir / ("config" + extension)).string();
    std::ofstream(name, std::ios::binary) << content;
  }
  ~DocumentFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  const std::string& path() const { return name; }

private:
  std::filesystem::path dir;
  std::string name;
};

struct DocumentCase {
  std::string name;
  std::string extension;
  std::string content;
};

void PrintTo(const DocumentCase& document, std::ostream* out) { *out << document.name; }

class CrashingDocument : public ::testing::TestWithParam<DocumentCase> {};

// OpenCV's parser read through a null pointer on each of these, or looped; the
// format is picked from the content, so the extension does not matter.
TEST_P(CrashingDocument, IsRaisedAsAParseError) {
  const DocumentFile file(GetParam().extension, GetParam().content);
  std::string videoPath;
  cv::Rect box;
  try {
    readXML(file.path(), videoPath, box);
    FAIL() << "no error raised";
  } catch (const cv::Exception& error) {
    EXPECT_EQ(error.code, cv::Error::StsParseError);
  }
}

const std::string xmlHead = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";

const std::string nulRun(75, '\0');

INSTANTIATE_TEST_SUITE_P(
    Documents, CrashingDocument,
    ::testing::Values(
        DocumentCase{"HeaderEndingAfterEqualsSign", ".xml", "<?xml v="},
        DocumentCase{"TagEndingAfterEqualsSignAndSpaces", ".xml", xmlHead + "<width a=  \n\t\r\n"},
        DocumentCase{"XmlContentUnderYamlName", ".yml", "<?xml version="},
        DocumentCase{"NulRunAfterHeaderEqualsSign", ".xml",
                     "<?xml version=" + nulRun +
                         "\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n"},
        DocumentCase{"NulRunAfterTagEqualsSign", ".json",
                     xmlHead + "<width a=" + nulRun + "\"3\">3</width>\n</opencv_storage>\n"},
        // OpenCV's parser looped for ever on these (found by the fuzzer); the
        // reader no longer hands documents to it.
        DocumentCase{"LoopingYaml", ".yml", "%YAML:1.0\n -*-\n-\n"},
        DocumentCase{"LoopingYamlUnderJsonName", ".json", "%YAML:1.0\n -*-\n-\n"},
        DocumentCase{"LoopingYamlUnderXmlName", ".xml", "%YAML:1.0\n -*-\n-\n"}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

TEST(ReadXMLGuard, LeavesWellFormedDocumentsEndingNearEqualsSignsToTheParser) {
  const DocumentFile yaml(".yml", "%YAML:1.0\n---\nwidth: 3\nvideoPath: a=\n");
  std::string videoPath;
  cv::Rect box;
  readXML(yaml.path(), videoPath, box);
  EXPECT_EQ(videoPath, "a=");
  EXPECT_EQ(box.width, 3);

  const DocumentFile xml(".xml", xmlHead + "<videoPath>\"b=\"</videoPath>\n</opencv_storage>\n");
  readXML(xml.path(), videoPath, box);
  EXPECT_EQ(videoPath, "b=");
}

// A header over someone's pixels can have no rows or no columns and still
// point at data; getLBPRI used to clear "row 0" and "row -1" of it.
TEST(LbpFuzzRegression, OperatorsOnAHeaderWithoutRowsOrColumnsWriteNothing) {
  for (const cv::Size size : {cv::Size(5, 0), cv::Size(0, 5), cv::Size(0, 0)})
    for (const auto lbp : {getLBP, getLBPRI}) {
      cv::Mat parent(8, 8, CV_8U);
      cv::randu(parent, 1, 255);
      const cv::Mat before = parent.clone();
      cv::Mat header(size, CV_8U, parent.ptr(2, 2), parent.step[0]);
      ASSERT_NE(header.data, nullptr);
      lbp(header);
      EXPECT_EQ(cv::countNonZero(parent != before), 0) << size;
    }
}

// The smallest mass the searches take: DBL_EPSILON itself, exactly.
const double leastMass = std::ldexp(1.0, -52);

// Weights of mixed sign shift the mean-shift window by nearly INT_MAX; the
// move used to overflow int and wrap to the left border.
TEST(WindowSearchFuzzRegression, HugeShiftOfAMixedSignMassStopsAtTheImageBorder) {
  cv::Mat image = cv::Mat::zeros(8, 20, CV_32F);
  // Mass 2^-31 and first moment 1 in the window: a centre 2^31 pixels right.
  image.at<float>(0, 5) = -1.f;
  image.at<float>(0, 6) = 1.f;
  image.at<float>(1, 5) = static_cast<float>(std::ldexp(1.0, -31));
  cv::Rect window(5, 0, 4, 2);
  meanShift(image, window, cv::TermCriteria(cv::TermCriteria::COUNT, 1, 0));
  EXPECT_EQ(window, cv::Rect(16, 0, 4, 2));
}

void expectNoMass(const cv::Mat& image, const cv::Rect& start) {
  const CvMat header = cvMat(image);
  CvConnectedComp comp;
  comp.rect = cvRect(-1, -1, -1, -1);
  CvBox2D box{};
  box.angle = -1;
  EXPECT_EQ(
      cvcamShift(&header, cvRect(start), cvTermCriteria(CV_TERMCRIT_ITER, 10, 0), &comp, &box), -1);
  EXPECT_EQ(comp.rect.x, -1);
  EXPECT_EQ(box.angle, -1);

  cv::Rect window = start;
  const cv::RotatedRect rotated = camShift(image, window, cv::TermCriteria(1, 10, 0));
  EXPECT_EQ(window, cv::Rect(0, 0, 0, 0));
  EXPECT_EQ(rotated.size, cv::Size2f(0, 0));
  EXPECT_EQ(rotated.angle, 0.f);
}

// A NaN weight made the centre NaN, rounded to INT_MIN, and the window
// arithmetic overflowed.
TEST(WindowSearchFuzzRegression, CamShiftOverANanWeightFindsNoMass) {
  cv::Mat image = cv::Mat::zeros(20, 20, CV_32F);
  image(cv::Rect(5, 5, 6, 6)) = 1.f;
  image.at<float>(7, 7) = std::numeric_limits<float>::quiet_NaN();
  expectNoMass(image, cv::Rect(5, 5, 6, 6));
}

// Weights of mixed sign put the centre of mass far right of the image; the new
// window came out with a negative width.
TEST(WindowSearchFuzzRegression, CamShiftOfAMassCentredBeyondTheImageFindsNoMass) {
  cv::Mat image = cv::Mat::zeros(20, 20, CV_32F);
  image.at<float>(10, 10) = 1.f;
  image.at<float>(10, 0) = -0.999f;
  expectNoMass(image, cv::Rect(0, 0, 20, 20));
}

// A mass of leastMass whose integer weights cancel exactly has both axes of
// some 10^9 pixels at 45 degrees: the rounded extents used to overflow to
// INT_MIN and gave a negative window.
TEST(WindowSearchFuzzRegression, CamShiftWithHugeAxesKeepsTheWindowInsideTheImage) {
  cv::Mat image = cv::Mat::zeros(33, 32, CV_64F);
  const cv::Point centre(16, 16);
  const int d = 8;
  const double k = 4;
  // Zero sum and zero first moments; second moments 4d^2 k along x and y and
  // 2d^2 k across.
  for (const cv::Point offset : {cv::Point(d, 0), cv::Point(-d, 0), cv::Point(0, d),
                                 cv::Point(0, -d), cv::Point(d, d), cv::Point(-d, -d)})
    image.at<double>(centre + offset) = k;
  image.at<double>(centre) = -6 * k;
  // Alone in the last row, so that it is added to an exact 0.
  image.at<double>(32, 16) = leastMass;

  const CvMat header = cvMat(image);
  const CvRect start = cvRect(0, 0, 32, 33);
  CvConnectedComp comp;
  CvBox2D box;
  ASSERT_GE(cvcamShift(&header, start, cvTermCriteria(CV_TERMCRIT_ITER, 1, 0), &comp, &box), 0);
  EXPECT_GT(box.size.width, 4e9f);
  EXPECT_GE(comp.rect.x, 0);
  EXPECT_GE(comp.rect.y, 0);
  EXPECT_GT(comp.rect.width, 0);
  EXPECT_GT(comp.rect.height, 0);
  EXPECT_LE(comp.rect.x + comp.rect.width, image.cols);
  EXPECT_LE(comp.rect.y + comp.rect.height, image.rows);
}

} // namespace
