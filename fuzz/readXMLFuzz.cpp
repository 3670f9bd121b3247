// readXML on arbitrary storage documents. The first byte picks the file name's
// extension, and so the parser cv::FileStorage uses: .xml, .yml or .json; the
// rest is the document. A cv::Exception is an accepted outcome (the reader lets
// the parser's errors through); a crash, a sanitizer report or any other
// exception is a finding.
#include "fuzzSupport.h"
#include "io/util.h"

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
  } catch (const cv::Exception&) {
    return 0;
  } catch (const std::exception& other) {
    fuzzFinding(std::string("readXML threw ") + typeid(other).name() + ": " + other.what());
  } catch (...) {
    fuzzFinding("readXML threw something that is no std::exception");
  }
  return 0;
}
