// readXML on arbitrary storage documents. The first byte picks the file name's
// extension (.xml, .yml or .json; the parser is picked from the content); the
// rest is the document. A parse error (StsParseError) or a key of the wrong
// kind (StsBadArg) is an accepted outcome; a crash, a hang, a sanitizer report,
// another error or any other exception is a finding.
#include "config/configFile.h"
#include "fuzzSupport.h"

#include <array>
#include <exception>
#include <typeinfo>

using namespace objtrack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::array<scratchFile, 3> files = {scratchFile(".xml"), scratchFile(".yml"),
                                                   scratchFile(".json")};
  if (size == 0)
    return 0;
  const scratchFile& file = files[data[0] % files.size()];
  file.write(data + 1, size - 1);

  std::string videoPath = "stale";
  cv::Rect box(7, 7, 7, 7);
  try {
    readXML(file.path(), videoPath, box);
  } catch (const cv::Exception& error) {
    fuzzCheck(error.code == cv::Error::StsParseError || error.code == cv::Error::StsBadArg,
              "readXML raised OpenCV error " + std::to_string(error.code) + ": " + error.err);
    return 0;
  } catch (const std::exception& other) {
    fuzzFinding(std::string("readXML threw ") + typeid(other).name() + ": " + other.what());
  } catch (...) {
    fuzzFinding("readXML threw something that is no std::exception");
  }
  return 0;
}
