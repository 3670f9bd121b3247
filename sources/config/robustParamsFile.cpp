/*
 * Reads a storage document, turns each top-level value into a finite number and applies the
 * numbers to robust parameters. The work is done on local copies that replace the caller's objects
 * only after each step has succeeded.
 */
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
  // The peek refuses trailing text, as in "1.5x".
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(number);
}

// The value as a finite number, or false and what is wrong in wrong.
bool numberOf(const std::string& key, const DocumentValue& value, double& number,
              std::string& wrong) {
  // A quoted "1.5" is a STRING and is refused, though its text reads as a number.
  const bool numeric = value.kind == ValueKind::INTEGER || value.kind == ValueKind::REAL;
  if (numeric && finiteNumber(value.text, number))
    return true;
  wrong = key + " takes a finite number, not '" + value.text + "'";
  return false;
}

} // namespace

bool readRobustParams(const std::string& path, RobustParams& params,
                      std::map<std::string, double>& tuning, std::string& message) {
  const auto refuse = [&](const std::string& why) {
    message = path;
    message += ": ";
    message += why;
    return false;
  };
  // Must come first: readStorageDocument gives no entries for a file it cannot open, which would
  // pass for an empty document.
  const std::string unreadable = unreadableConfig(path);
  if (!unreadable.empty())
    return refuse(unreadable);
  RobustParams read = params;
  std::map<std::string, double> named;
  try {
    std::string wrong;
    for (const auto& [key, value] : readStorageDocument(path))
      if (!numberOf(key, value, named[key], wrong))
        return refuse(wrong);
    tuneRobustParams(read, named);
  } catch (const cv::Exception& failure) {
    // err is the bare description, without OpenCV's source position.
    return refuse(failure.err);
  }
  params = read;
  tuning = std::move(named);
  return true;
}

bool readRobustTuning(const std::string& path, std::map<std::string, double>& tuning,
                      std::string& message) {
  // Tuned only so that the checks run, then dropped.
  RobustParams params;
  return readRobustParams(path, params, tuning, message);
}

} // namespace objtrack
