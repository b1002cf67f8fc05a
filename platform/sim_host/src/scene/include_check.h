#ifndef SIM_HOST_SCENE_INCLUDE_CHECK_H
#define SIM_HOST_SCENE_INCLUDE_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim_host
{
namespace scene
{

/// Where the files of <include> elements may come from.
enum class IncludeSource
{
  /// model:// URIs found in the model directories, nothing else: for models that arrive over the network.
  MODEL_PATH_ONLY,
  /// Also paths, file:// URIs and names relative to the including file or the working directory: for
  /// world files and the command line.
  ANYWHERE,
};

/// Includes within includes, the text itself at depth 0: deeper is taken for a file that includes itself.
constexpr int kMaxIncludeDepth = 16;
/// Files one text may include, counting every include of every included file.
constexpr std::size_t kMaxIncludedFiles = 256;
/// Bytes of all the files one text includes together.
constexpr std::size_t kMaxIncludedBytes = 64 * 1024 * 1024;
/// Links, joints, collisions, visuals and sensors of a model that arrives over the network, its includes
/// counted: SDFormat takes up to about 1 MB for each while it reads them (a link 0.85 MB, a collision 0.17 MB),
/// so that a text of a few hundred kilobytes would take more memory than the machine has.
constexpr std::size_t kMaxSpawnedParts = 1000;

/**
 * Walks every <include> of an SDF text and of the files it includes, as
 * SDFormat will read them, before SDFormat does: each URI resolves to a
 * regular file (or a model directory with such files) of `source`, within
 * kMaxIncludeDepth, kMaxIncludedFiles and kMaxIncludedBytes. A file that
 * includes itself, a FIFO or a device would otherwise grow the process
 * without end or block it. Files are opened without blocking and only read
 * when they are regular. From MODEL_PATH_ONLY, the text and its includes hold
 * at most kMaxSpawnedParts parts together. `modelDirectories`: where model:// URIs resolve, in
 * order; `baseDirectory`: the directory of the text (empty: the working
 * directory). Returns why not, or "" when SDFormat may read the text.
 */
std::string checkIncludes(const std::string& text, const std::string& baseDirectory,
                          const std::vector<std::string>& modelDirectories, IncludeSource source);

/// As checkIncludes, for the file at path (read under the same rules; it must be a regular file).
std::string checkIncludesOfFile(const std::string& path, const std::vector<std::string>& modelDirectories);

}  // namespace scene
}  // namespace sim_host

#endif  // SIM_HOST_SCENE_INCLUDE_CHECK_H
