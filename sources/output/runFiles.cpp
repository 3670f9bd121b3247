#include "output/runFiles.h"

#include <sys/stat.h>
#include <utility>

namespace objtrack {

namespace {

using FileId = std::pair<dev_t, ino_t>;

bool idOf(const std::string& path, FileId& id) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

} // namespace

std::string outputThatIsAnInput(const std::vector<RunFile>& inputs,
                                const std::vector<std::string>& outputs) {
  std::vector<std::pair<FileId, const std::string*>> existing;
  for (const std::string& output : outputs) {
    FileId id;
    if (idOf(output, id))
      existing.emplace_back(id, &output);
  }
  if (existing.empty())
    return std::string();
  for (const RunFile& input : inputs) {
    FileId id;
    if (!idOf(input.path, id))
      continue;
    for (const auto& [outputId, output] : existing)
      if (outputId == id)
        return "the output '" + *output + "' is " + input.what + " '" + input.path + "'";
  }
  return std::string();
}

} // namespace objtrack
