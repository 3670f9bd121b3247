#include "config/robustParamsFile.h"

#include "config/configFile.h"
#include "config/storageDocument.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

namespace objtrack {

namespace {

// The value as a finite number in the C locale, or false.
bool finiteNumber(const std::string& text, double& number) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> number;
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(number);
}

// Empty, or what is wrong with key's value; the value in number.
std::string takeParam(const std::string& key, const DocumentValue& value, RobustParams& params,
                      double& number) {
  const bool numeric = value.kind == ValueKind::INTEGER || value.kind == ValueKind::REAL;
  if (!numeric || !finiteNumber(value.text, number))
    return key + " takes a finite number, not '" + value.text + "'";
  return setRobustParam(params, key, number);
}

// The document at path applied to params, and the values it names in tuning.
bool readInto(const std::string& path, RobustParams& params, std::map<std::string, double>& tuning,
              std::string& message) {
  const auto refuse = [&](const std::string& why) {
    message = path;
    message += ": ";
    message += why;
    return false;
  };
  const std::string unreadable = unreadableConfig(path);
  if (!unreadable.empty())
    return refuse(unreadable);
  RobustParams read = params;
  std::map<std::string, double> named;
  try {
    for (const auto& [key, value] : readStorageDocument(path)) {
      const std::string wrong = takeParam(key, value, read, named[key]);
      if (!wrong.empty())
        return refuse(wrong);
    }
    read.check();
  } catch (const cv::Exception& failure) {
    return refuse(failure.err);
  }
  params = read;
  tuning = std::move(named);
  return true;
}

} // namespace

bool readRobustParams(const std::string& path, RobustParams& params, std::string& message) {
  std::map<std::string, double> tuning;
  return readInto(path, params, tuning, message);
}

bool readRobustTuning(const std::string& path, std::map<std::string, double>& tuning,
                      std::string& message) {
  RobustParams params;
  return readInto(path, params, tuning, message);
}

} // namespace objtrack
