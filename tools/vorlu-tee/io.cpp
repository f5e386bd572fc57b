#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "partial_files.h"
#include "tool_error.h"

namespace {

bool is_std_stream(const std::string &path) { return path.empty() || path == "-"; }

// The target of `path` when it is a symbolic link, else path itself.
std::string resolve_links_once(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
  target.resize(static_cast<size_t>(n));
  if (target[0] == '/') return target;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

// The path a write to `path` lands on: symbolic links followed, dangling
// ones included (the file is created where the link points).
std::string resolve_links(const std::string &path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    const std::string next = resolve_links_once(current);
    if (next == current) return current;
    current = next;
  }
  errno = ELOOP;
  return current;
}

[[noreturn]] void fail_errno(const std::string &action, const std::string &name) {
  throw ToolError("cannot " + action + " '" + name + "': " + std::strerror(errno));
}

// The descriptor of this process that `path` names itself (not through a
// link): /proc/<pid>/fd/N or /proc/<pid>/task/<tid>/fd/N once its directory
// is resolved, so /dev/fd/N, /proc/self/fd/N and /proc/thread-self/fd/N
// too. None for any other path.
std::optional<int> descriptor_named(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  char *real = ::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string dir(real);
  std::free(real);
  const std::string own = "/proc/" + std::to_string(::getpid());
  const bool fd_dir = dir == own + "/fd" || (dir.starts_with(own + "/task/") && dir.ends_with("/fd"));
  if (!fd_dir) return std::nullopt;
  return std::stoi(name);
}

// The descriptor `path` reaches, itself or through symbolic links
// (/dev/stdout is a link to /proc/self/fd/1). Opening such a path would open
// the file behind the descriptor afresh, at offset 0 and without its
// O_APPEND, and renaming over it would replace what the descriptor's other
// writers write into; the descriptor itself is used instead.
std::optional<int> descriptor_reached(const std::string &path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (std::optional<int> fd = descriptor_named(current)) return fd;
    const std::string next = resolve_links_once(current);
    if (next == current) return std::nullopt;
    current = next;
  }
  return std::nullopt;
}

}  // namespace

InputStream::InputStream(const std::string &path) {
  if (is_std_stream(path)) {
    fd_ = STDIN_FILENO;
    name_ = "stdin";
  } else {
    name_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail_errno("open", path);
  }
  // A directory opens but fails at the first read, with EISDIR.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
}

InputStream::~InputStream() {
  if (fd_ != STDIN_FILENO) ::close(fd_);
}

size_t InputStream::read_piece(uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_errno("read", name_);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

Bytes read_all(const std::string &path) {
  InputStream in(path);
  Bytes out;
  uint8_t piece[65536];
  for (size_t n; (n = in.read_piece(piece, sizeof piece)) > 0;) out.insert(out.end(), piece, piece + n);
  return out;
}

OutputFile::OutputFile(const std::string &path, bool secret) : path_(path) {
  if (is_std_stream(path)) {
    fd_ = STDOUT_FILENO;
    path_ = "stdout";
    return;
  }
  if (std::optional<int> fd = descriptor_reached(path)) {
    // Standard error may have been handed to /dev/null by --quiet; the
    // tool's own copy of it is the one meant.
    const int source = *fd == STDERR_FILENO ? fileno(tool_stderr()) : *fd;
    fd_ = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) fail_errno("open", path);
    return;
  }
  // Written through a symbolic link, as a shell redirection would: the
  // link stays and its target gets the new content.
  const std::string target = resolve_links(path);
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) fail_errno("open", path);
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail_errno("open", path);
    return;
  }
  final_path_ = target;
  temp_path_ = target + ".XXXXXX";
  fd_ = make_partial_file(temp_path_);
  if (fd_ < 0) fail_errno("create", path);
  // mkstemp makes the file 0600. A file replaced keeps its mode and, where
  // allowed, its owner; a new one gets 0666 less the umask. A secret (a
  // private key) is never readable by others, whatever the old file allowed.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the new file stays the writer's.
    }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (secret) mode &= 0700;
  ::fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
  if (fd_ == STDOUT_FILENO) return;
  if (!committed_) {
    ::close(fd_);
    discard_temp();
  }
}

void OutputFile::discard_temp() {
  if (temp_path_.empty()) return;
  ::unlink(temp_path_.c_str());
  forget_partial_file(temp_path_);
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_errno("write", path_);
    }
    done += static_cast<size_t>(w);
  }
}

void OutputFile::write(const std::string &text) {
  write(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

void OutputFile::commit() {
  if (fd_ == STDOUT_FILENO) return;
  if (!temp_path_.empty() && ::fsync(fd_) != 0) fail_errno("write", path_);
  committed_ = true;  // from here on the descriptor is closed whatever happens
  if (::close(fd_) != 0) {
    int saved = errno;
    discard_temp();
    errno = saved;
    fail_errno("write", path_);
  }
  if (temp_path_.empty()) return;
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    int saved = errno;
    discard_temp();
    errno = saved;
    fail_errno("write", path_);
  }
  forget_partial_file(temp_path_);
}

void write_all(const std::string &path, std::span<const uint8_t> bytes, bool secret) {
  OutputFile out(path, secret);
  out.write(bytes);
  out.commit();
}

void write_all(const std::string &path, const std::string &text, bool secret) {
  OutputFile out(path, secret);
  out.write(text);
  out.commit();
}

bool same_output(const std::string &a, const std::string &b) {
  if (is_std_stream(a) || is_std_stream(b)) return is_std_stream(a) && is_std_stream(b);
  const std::string ta = resolve_links(a), tb = resolve_links(b);
  struct stat sa, sb;
  if (::stat(ta.c_str(), &sa) == 0 && ::stat(tb.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file yet to be made: the same name in the same directory.
  auto split = [](const std::string &p) {
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    char *real = ::realpath(dir.c_str(), nullptr);
    std::string resolved = real ? std::string(real) : dir;
    std::free(real);
    return resolved + "/" + name;
  };
  return split(ta) == split(tb);
}

namespace {
std::FILE *tool_messages = nullptr;  // set by quiet_library_lines()
}  // namespace

std::FILE *tool_stderr() { return tool_messages ? tool_messages : stderr; }

void quiet_library_lines() {
  if (tool_messages) return;
  int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (copy < 0 || null < 0) throw ToolError(std::string("--quiet: ") + std::strerror(errno));
  std::fflush(stderr);
  tool_messages = ::fdopen(copy, "w");
  if (!tool_messages || ::dup2(null, STDERR_FILENO) < 0)
    throw ToolError(std::string("--quiet: ") + std::strerror(errno));
  ::close(null);
  std::setvbuf(tool_messages, nullptr, _IOLBF, 0);
}

bool stderr_is_terminal() { return ::isatty(fileno(tool_stderr())) == 1; }
