// Files and the standard streams. A path of "-" names standard input or
// output. Every failure throws ToolError naming the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "bytes.h"

// The whole content of a file (or of standard input for "-").
Bytes read_all(const std::string &path);

// Reads a file in pieces; the object owns the descriptor (unless stdin).
class InputStream {
 public:
  explicit InputStream(const std::string &path);
  ~InputStream();
  InputStream(const InputStream &) = delete;
  InputStream &operator=(const InputStream &) = delete;

  // Fills buf with up to n bytes, fewer only at the end of the input.
  // Returns the count; 0 means the input has ended.
  size_t read_piece(uint8_t *buf, size_t n);
  // Size of a regular file; none for a pipe or terminal.
  std::optional<uint64_t> size() const { return size_; }
  // "stdin" or the path, as messages and SM3 lines name it.
  const std::string &name() const { return name_; }

 private:
  int fd_;
  std::string name_;
  std::optional<uint64_t> size_;
};

// Writes an output so that a failed command leaves no half-written file: a
// regular file is written beside its final name and renamed over it by
// commit(); destroying the object without commit() removes the partial copy.
// Devices, pipes and standard output ("-") are written directly, and so is
// a descriptor of the tool named by its path (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, or a link to one): the output goes where that
// descriptor writes, after what it has written, whatever file it is. Any
// other path that is a symbolic link is written through: the link's target
// is replaced. A replaced file keeps its mode (a secret one loses any access
// beyond its owner); a partial copy is also removed when the tool is ended
// by a signal (partial_files.h).
class OutputFile {
 public:
  // secret: the file is created readable by its owner only (private keys).
  OutputFile(const std::string &path, bool secret = false);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  void write(std::span<const uint8_t> bytes);
  void write(const std::string &text);
  void commit();

 private:
  void discard_temp();

  int fd_;
  std::string path_;        // as given, for messages
  std::string final_path_;  // where the temporary copy is renamed to
  std::string temp_path_;   // empty when writing in place
  bool committed_ = false;
};

// One-shot form of OutputFile.
void write_all(const std::string &path, std::span<const uint8_t> bytes, bool secret = false);
void write_all(const std::string &path, const std::string &text, bool secret = false);

// True when two output paths name the same file (or both standard output),
// links followed: writing both would keep only the second.
bool same_output(const std::string &a, const std::string &b);

// Where the tool's own lines go (messages, progress bars): standard error,
// or after quiet_library_lines() a copy of it, while the process's standard
// error descriptor, where the library writes its diagnostic lines, points at
// /dev/null.
std::FILE *tool_stderr();
void quiet_library_lines();

// True when the tool's standard error is a terminal (progress bars are drawn
// only then).
bool stderr_is_terminal();
