/*
 * Follows the includes of an SDF text recursively and returns the first reason to refuse them, or
 * an empty string. walkText() parses a text, resolves each include's URI to a path and gives it to
 * walkTarget(), which reads a file or goes through a model directory; either way the contents come
 * back to walkText(). One IncludeWalker serves one check, because its counters of files, bytes and
 * parts add up over the whole tree. Targets that are not found and XML that does not parse are no
 * errors here.
 */
#include "include_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <tinyxml2.h>

namespace sim_host
{
namespace scene
{

namespace
{

const std::string kModelScheme = "model://";
const std::string kFileScheme = "file://";

enum class FileKind
{
  MISSING,
  REGULAR,
  DIRECTORY,
  OTHER
};

// Follows symbolic links, so a link counts as what it points to. Any failure of stat() gives
// MISSING, not just an absent file.
FileKind kindOf(const std::string& path)
{
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return FileKind::MISSING;
  return S_ISREG(info.st_mode) ? FileKind::REGULAR : S_ISDIR(info.st_mode) ? FileKind::DIRECTORY : FileKind::OTHER;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string directoryOf(const std::string& path)
{
  const std::string::size_type slash = path.rfind('/');
  // The root keeps its slash: "/a.sdf" gives "/", "dir/a.sdf" gives "dir" and "a.sdf" gives an
  // empty string, which stands for the working directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

/// An absolute path, or one with a ".." step: it could leave the directory it is taken in.
bool leavesItsDirectory(const std::string& path)
{
  if (path.empty() || path[0] == '/')
    return true;
  std::string::size_type start = 0;
  while (start <= path.size())
  {
    const std::string::size_type end = std::min(path.find('/', start), path.size());
    // Compares whole steps between slashes: "a/../b" is caught at its second step, while "a/..b"
    // passes because that step is three characters long.
    if (path.compare(start, end - start, "..") == 0 && end - start == 2)
      return true;
    start = end + 1;
  }
  return false;
}

std::string trimmed(const char* text)
{
  const std::string value = text ? text : "";
  const std::string::size_type first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  // The length counts both ends: in " a b " the first kept index is 1 and the last is 3, so 3 - 1
  // + 1 = 3 characters remain and the inner space stays.
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

/// The elements named `name` anywhere below (and including) `root`.
std::vector<const tinyxml2::XMLElement*> elementsNamed(const tinyxml2::XMLElement* root, const char* name)
{
  // An explicit stack instead of recursion, so deeply nested elements do not use up the call
  // stack. It takes the last child first, so the elements found are not in document order.
  std::vector<const tinyxml2::XMLElement*> found, pending;
  if (root)
    pending.push_back(root);
  while (!pending.empty())
  {
    const tinyxml2::XMLElement* element = pending.back();
    pending.pop_back();
    if (std::strcmp(element->Name(), name) == 0)
      found.push_back(element);
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      pending.push_back(child);
  }
  return found;
}

/// The links, joints, collisions, visuals and sensors below (and including) `root`.
std::size_t partsBelow(const tinyxml2::XMLElement* root)
{
  std::size_t parts = 0;
  for (const char* name : {"link", "joint", "collision", "visual", "sensor"})
    parts += elementsNamed(root, name).size();
  return parts;
}

// Keeps a reference to the model directories, which must outlive it. Errors are passed up
// unchanged, and the first one ends the walk.
class IncludeWalker
{
public:
  IncludeWalker(const std::vector<std::string>& modelDirectories, IncludeSource source)
    : modelDirectories_(modelDirectories), source_(source)
  {
  }

  std::string walkText(const std::string& text, const std::string& baseDirectory, int depth)
  {
    tinyxml2::XMLDocument document;
    // What does not parse, SDFormat reports.
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
      return std::string();
    // Added up before the includes are followed, and again for every repeated include. A text with
    // 600 parts that includes a model with 500 reaches 1100 and is refused from MODEL_PATH_ONLY,
    // though each alone would pass.
    parts_ += partsBelow(document.RootElement());
    if (source_ == IncludeSource::MODEL_PATH_ONLY && parts_ > kMaxSpawnedParts)
      return "the model and its includes hold more than " + std::to_string(kMaxSpawnedParts) +
             " links, joints, collisions, visuals and sensors together";
    for (const tinyxml2::XMLElement* include : elementsNamed(document.RootElement(), "include"))
    {
      const std::string uri = trimmed(include->FirstChildElement("uri") ? include->FirstChildElement("uri")->GetText()
                                                                        : nullptr);
      if (uri.empty())
        continue;
      std::string path;
      std::string error = resolve(uri, baseDirectory, path);
      // An empty path without an error means that the target was not found, so there is nothing to
      // walk.
      if (error.empty() && !path.empty())
        error = walkTarget(uri, path, depth + 1);
      // The only place where depth grows. The files of a model directory get the depth of the
      // include that named the directory.
      if (!error.empty())
        return error;
    }
    return std::string();
  }

  std::string walkFile(const std::string& path, int depth)
  {
    // Tested before the file is opened, so a file that includes itself ends here: depth 16 is
    // still read, depth 17 is refused.
    if (depth > kMaxIncludeDepth)
      return "includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " at " + path +
             " (does a file include itself?)";
    // Counts visits, not distinct files, so a file included twice counts twice. For
    // checkIncludesOfFile() the starting file is the first one counted.
    if (++files_ > kMaxIncludedFiles)
      return "more than " + std::to_string(kMaxIncludedFiles) + " included files";
    std::string content;
    const std::string error = read(path, content);
    // Relative names inside this file are taken from its own directory, not from that of the text
    // that included it.
    return error.empty() ? walkText(content, directoryOf(path), depth) : error;
  }

private:
  /// The file or directory the URI names, or "" when there is none (SDFormat then reports it); why not in the result.
  std::string resolve(const std::string& uri, const std::string& baseDirectory, std::string& path) const
  {
    if (startsWith(uri, kModelScheme))
    {
      const std::string model = uri.substr(kModelScheme.size());
      if (leavesItsDirectory(model))
        return "include '" + uri + "': a model:// URI names a model within the model path";
      // The first directory that has the model wins, so the order of the list decides between
      // models of the same name.
      for (const std::string& directory : modelDirectories_)
        if (kindOf(directory + "/" + model) != FileKind::MISSING)
        {
          path = directory + "/" + model;
          break;
        }
      return std::string();
    }
    if (source_ == IncludeSource::MODEL_PATH_ONLY)
      return "include '" + uri + "': a spawned model may include only model:// URIs found in the model path";
    const std::string file = startsWith(uri, kFileScheme) ? uri.substr(kFileScheme.size()) : uri;
    std::vector<std::string> candidates = {file};
    // The including file's directory is tried before the working directory: "sub/a.sdf" with the
    // base "/w" gives "/w/sub/a.sdf", then "sub/a.sdf". An absolute path has only itself as a
    // candidate.
    if (!file.empty() && file[0] != '/' && !baseDirectory.empty())
      candidates.insert(candidates.begin(), baseDirectory + "/" + file);
    for (const std::string& candidate : candidates)
      if (kindOf(candidate) != FileKind::MISSING)
      {
        path = candidate;
        break;
      }
    return std::string();
  }

  std::string walkTarget(const std::string& uri, const std::string& path, int depth)
  {
    switch (kindOf(path))
    {
      case FileKind::MISSING:
        return std::string();
      case FileKind::REGULAR:
        return walkFile(path, depth);
      case FileKind::DIRECTORY:
        return walkModelDirectory(uri, path, depth);
      case FileKind::OTHER:
        break;
    }
    return "include '" + uri + "' names " + path + ", which is neither a regular file nor a model directory";
  }

  /// The model's SDF files, as its model.config lists them, or model.sdf.
  std::string walkModelDirectory(const std::string& uri, const std::string& directory, int depth)
  {
    const std::string config = directory + "/model.config";
    std::vector<std::string> files;
    if (kindOf(config) == FileKind::MISSING)
    {
      files.push_back("model.sdf");
    }
    else
    {
      // The configuration is read without walkFile(), so it is counted here. A directory with a
      // model.config and one SDF file uses up two of the allowed files. The count also ends a
      // configuration that names its own directory, since depth does not grow on that way.
      if (++files_ > kMaxIncludedFiles)
        return "more than " + std::to_string(kMaxIncludedFiles) + " included files";
      std::string content;
      const std::string error = read(config, content);
      if (!error.empty())
        return error;
      tinyxml2::XMLDocument document;
      if (document.Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS)
        return std::string();
      // More than one sdf element may be listed, and all of them are walked, whichever SDFormat
      // picks.
      for (const tinyxml2::XMLElement* sdf : elementsNamed(document.RootElement(), "sdf"))
        files.push_back(trimmed(sdf->GetText()));
    }
    for (const std::string& file : files)
    {
      if (file.empty())
        continue;
      if (source_ == IncludeSource::MODEL_PATH_ONLY && leavesItsDirectory(file))
        return "include '" + uri + "': " + config + " names " + file + ", which is not within the model";
      const std::string path = file[0] == '/' ? file : directory + "/" + file;
      const std::string error = walkTarget(uri, path, depth);
      if (!error.empty())
        return error;
    }
    return std::string();
  }

  /// Reads a regular file without ever waiting for one that is not.
  std::string read(const std::string& path, std::string& content)
  {
    // Without O_NONBLOCK, opening a FIFO would wait until something opens it for writing.
    // O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      return "cannot open " + path + ": " + std::strerror(errno);
    struct stat info;
    std::string error;
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read below even if the path has been replaced since.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
      error = path + " is not a regular file";
    else if (static_cast<std::size_t>(info.st_size) > kMaxIncludedBytes - bytes_)
      error = "included files hold more than " + std::to_string(kMaxIncludedBytes) + " bytes together, at " + path;
    else
    {
      content.resize(static_cast<std::size_t>(info.st_size));
      std::size_t done = 0;
      while (done < content.size())
      {
        // The :: is needed because the member function of the same name hides the system call. One
        // call may return less than was asked for, hence the loop.
        const ssize_t got = ::read(fd, &content[done], content.size() - done);
        if (got <= 0)
          break;
        done += static_cast<std::size_t>(got);
      }
      // A file that became shorter since fstat() leaves content longer than what was read, so the
      // rest is cut off. One that grew is read only up to the size that was checked.
      content.resize(done);
      bytes_ += done;
    }
    close(fd);
    return error;
  }

  const std::vector<std::string>& modelDirectories_;
  const IncludeSource source_;
  std::size_t files_ = 0;
  std::size_t bytes_ = 0;
  // Counted for both sources, but limited only for MODEL_PATH_ONLY.
  std::size_t parts_ = 0;
};

}  // namespace

std::string checkIncludes(const std::string& text, const std::string& baseDirectory,
                          const std::vector<std::string>& modelDirectories, IncludeSource source)
{
  // The text itself counts towards the parts but not towards the files or bytes, as it does not go
  // through read().
  return IncludeWalker(modelDirectories, source).walkText(text, baseDirectory, 0);
}

std::string checkIncludesOfFile(const std::string& path, const std::vector<std::string>& modelDirectories)
{
  // A file that is not there, SDFormat reports.
  if (kindOf(path) == FileKind::MISSING)
    return std::string();
  return IncludeWalker(modelDirectories, IncludeSource::ANYWHERE).walkFile(path, 0);
}

}  // namespace scene
}  // namespace sim_host
