/*
 * Finds an output path that would overwrite one of the run's inputs. Each output that exists is
 * compared with the inputs by file identity rather than by name, and the first match ends the
 * search with a message.
 */
#include "output/runFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace objtrack {

namespace {

bool exists(const std::string& path) {
  std::error_code failure;
  // An empty path or a failed lookup counts as not existing; the error code keeps the lookup from
  // throwing.
  return !path.empty() && std::filesystem::exists(path, failure);
}

// The same file under both names (a link, another spelling of the path).
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code failure;
  return std::filesystem::equivalent(a, b, failure) && !failure;
}

} // namespace

std::string outputThatIsAnInput(const std::vector<RunFile>& inputs,
                                const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    if (!exists(output))
      continue;
    const auto same = std::find_if(inputs.begin(), inputs.end(), [&](const RunFile& input) {
      return exists(input.path) && sameFile(output, input.path);
    });
    if (same != inputs.end())
      return "the output '" + output + "' is " + same->what + " '" + same->path + "'";
  }
  return std::string();
}

} // namespace objtrack
