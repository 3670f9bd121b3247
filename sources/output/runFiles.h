// The files a run reads and writes: an output must never be one of its inputs.
#pragma once

#include <string>
#include <vector>

namespace objtrack {

// The files a run writes into its output folder.
inline constexpr const char* trackCsvName = "track.csv";
inline constexpr const char* resultVideoName = "result.avi";
inline constexpr const char* trajectoryName = "trajectory.png";
inline constexpr const char* summaryName = "summary.json";
inline constexpr const char* scoreName = "score.json";
inline constexpr const char* runOutputNames[] = {trackCsvName, resultVideoName, trajectoryName,
                                                 summaryName, scoreName};

struct RunFile {
  std::string what; // "the video", "the ground truth", "the configuration"
  std::string path;
};

// The first output that is one of the inputs, the same file (device and
// inode) whatever the names, as "the output 'O' is INPUT 'I'"; empty when none
// is. Outputs that do not exist yet are none.
std::string outputThatIsAnInput(const std::vector<RunFile>& inputs,
                                const std::vector<std::string>& outputs);

} // namespace objtrack
