/*
 * Finds a plugin library, checks its file and turns it into a plugin object of the expected kind.
 * createPlugin resolves the name to a path, has checkSharedObject read the ELF headers, and only
 * then lets dlopen run the library's code and calls its RegisterPlugin. A failure at one of these
 * steps returns null with the reason in error. Two search modes exist: one takes paths and the
 * loader's own search, the other only bare names from fixed directories.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace sim_host
{
namespace detail
{

namespace
{

const char* kindName(gazebo::PluginType type)
{
  switch (type)
  {
    case gazebo::WORLD_PLUGIN:
      return "world";
    case gazebo::MODEL_PLUGIN:
      return "model";
    case gazebo::SYSTEM_PLUGIN:
      return "system";
  }
  return "unknown";
}

std::vector<std::string> directoriesOf(const char* variable)
{
  std::vector<std::string> dirs;
  const char* value = std::getenv(variable);
  std::stringstream parts(value ? value : "");
  std::string dir;
  // Empty entries are dropped, so ":/a::/b" gives /a and /b; an unset variable gives no
  // directories.
  while (std::getline(parts, dir, ':'))
    if (!dir.empty())
      dirs.push_back(dir);
  return dirs;
}

/// The directory of the library (or program) this code is linked into.
std::string hostLibraryDirectory()
{
  Dl_info info;
  // Asks the dynamic loader which file holds this function's own address. The directory part is
  // then cut off: /opt/sim/libhost.so gives /opt/sim, and a name without a slash gives ".".
  if (!dladdr(reinterpret_cast<void*>(&hostLibraryDirectory), &info) || !info.dli_fname)
    return std::string();
  const std::string file = info.dli_fname;
  const std::string::size_type slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

bool isRegularFile(const std::string& path)
{
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts as one.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string findIn(const std::vector<std::string>& dirs, const std::string& filename)
{
  // The first match wins, which makes the order of dirs the order of precedence.
  for (const auto& dir : dirs)
    if (isRegularFile(dir + "/" + filename))
      return dir + "/" + filename;
  return std::string();
}

/// The file to open, or "" with why in error.
std::string resolve(const std::string& filename, PluginSearch search, std::string& error)
{
  if (search == PluginSearch::ANYWHERE)
  {
    if (filename.find('/') != std::string::npos)
      return filename;
    // LD_LIBRARY_PATH as the dynamic loader would search it, so that the file is checked first.
    std::vector<std::string> dirs = directoriesOf("GAZEBO_PLUGIN_PATH");
    for (const auto& dir : directoriesOf("LD_LIBRARY_PATH"))
      dirs.push_back(dir);
    const std::string found = findIn(dirs, filename);
    // A name not found is passed on bare, so that dlopen can still look in its cache and the
    // system directories.
    return found.empty() ? filename : found;
  }
  // With slashes and dot names refused, joining the name to a directory cannot lead out of that
  // directory. A miss is an error here and is not left to the loader's search.
  if (filename.empty() || filename == "." || filename == ".." || filename.find('/') != std::string::npos)
  {
    error = "a plugin of a spawned model must name its library by file name alone "
            "(as libsome_plugin.so), not '" + filename + "'";
    return std::string();
  }
  std::vector<std::string> dirs = directoriesOf("GAZEBO_PLUGIN_PATH");
  dirs.push_back(hostLibraryDirectory());
  const std::string found = findIn(dirs, filename);
  if (found.empty())
  {
    error = "no library '" + filename + "' in the plugin search path (GAZEBO_PLUGIN_PATH, then " +
            dirs.back() + ")";
  }
  return found;
}

class FileDescriptor
{
public:
  // Takes ownership of the descriptor; a negative one from a failed open is accepted and not
  // closed. Copying is deleted because two owners would close the same number twice.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor()
  {
    if (fd_ >= 0)
      close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

bool readAt(int fd, void* buffer, size_t size, off_t offset)
{
  // A short read counts as failure, so a file that ends inside a header is caught here.
  return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

/// The ELF identification and machine of the running program, which a library must share.
bool ownHeader(ElfW(Ehdr)& header)
{
  FileDescriptor self(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  return self.get() >= 0 && readAt(self.get(), &header, sizeof(header), 0);
}

}  // namespace

std::string checkSharedObject(const std::string& path)
{
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0)
    return "cannot be opened: " + std::string(std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    return "is not a regular file";
  const uint64_t size = static_cast<uint64_t>(info.st_size);

  ElfW(Ehdr) header;
  if (!readAt(file.get(), &header, sizeof(header), 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "is not an ELF file";
  ElfW(Ehdr) own;
  if (!ownHeader(own))
    return "cannot be compared with this program's own ELF header";
  // Word size, byte order and machine must match the running program, since the loader cannot map
  // a library of another kind into it.
  if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_machine != own.e_machine)
    return "is built for another kind of machine";
  if (header.e_type != ET_DYN)
    return "is not a shared object";
  // Dividing the space that is left avoids a product or sum that could overflow, and testing
  // e_phoff first keeps the subtraction from wrapping. With 1000 bytes, an offset of 64 and
  // 56-byte entries, 936 / 56 leaves room for 16, so a count of 17 is refused.
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      header.e_phoff > size || (size - header.e_phoff) / sizeof(ElfW(Phdr)) < header.e_phnum)
    return "has no complete program headers (truncated?)";

  bool dynamic = false;
  for (unsigned int i = 0; i < header.e_phnum; ++i)
  {
    ElfW(Phdr) segment;
    if (!readAt(file.get(), &segment, sizeof(segment),
                static_cast<off_t>(header.e_phoff + i * sizeof(ElfW(Phdr)))))
      return "cannot be read";
    dynamic = dynamic || segment.p_type == PT_DYNAMIC;
    // Only segments the loader uses are measured. In a file of 5000 bytes, a segment at offset
    // 4096 has 904 bytes left, so one claiming 1000 is refused; mapped anyway, touching a page
    // past the end of the file would kill the process with SIGBUS.
    if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
        (segment.p_offset > size || size - segment.p_offset < segment.p_filesz))
      return "is shorter (" + std::to_string(size) + " bytes) than its segments say (truncated?)";
  }
  if (!dynamic)
    return "has no dynamic section";
  return std::string();
}

std::unique_ptr<gazebo::Plugin> createPlugin(const std::string& filename, const std::string& name,
                                             gazebo::PluginType expected, PluginSearch search,
                                             std::string& error)
{
  const std::string path = resolve(filename, search, error);
  if (path.empty())
    return nullptr;
  // A bare name left to the dynamic loader's own search is not a file we can look at first.
  if (path.find('/') != std::string::npos)
  {
    const std::string problem = checkSharedObject(path);
    if (!problem.empty())
    {
      error = path + " " + problem;
      return nullptr;
    }
  }
  // RTLD_NOW resolves all functions at once, so a missing symbol fails here with a reason and not
  // in the middle of a run. RTLD_GLOBAL offers the library's symbols to those loaded later. The
  // handle is not closed afterwards, so the code stays mapped for the plugin's methods and
  // destructor.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!library)
  {
    const char* reason = dlerror();
    error = reason ? reason : "cannot be opened";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, "RegisterPlugin");
  if (!symbol)
  {
    error = "it has no RegisterPlugin entry point";
    return nullptr;
  }

  // Each kind's entry point returns a pointer to its plugin class, whose
  // first and only base is gazebo::Plugin.
  using Factory = gazebo::Plugin* (*)();
  std::unique_ptr<gazebo::Plugin> plugin;
  // The entry point is the plugin's own code; an exception from it becomes an ordinary load error
  // for this one plugin.
  try
  {
    plugin.reset(reinterpret_cast<Factory>(symbol)());
  }
  catch (const std::exception& e)
  {
    error = std::string("RegisterPlugin threw: ") + e.what();
    return nullptr;
  }
  if (!plugin)
  {
    error = "RegisterPlugin returned no plugin";
    return nullptr;
  }
  // Checked before the object is handed out, because callers go on to use it as the expected
  // class. On a mismatch the unique_ptr destroys the plugin on return.
  if (plugin->GetType() != expected)
  {
    error = std::string("it holds a ") + kindName(plugin->GetType()) + " plugin, not a " +
            kindName(expected) + " plugin";
    return nullptr;
  }
  plugin->SetOrigin(filename, name);
  return plugin;
}

}  // namespace detail
}  // namespace sim_host
