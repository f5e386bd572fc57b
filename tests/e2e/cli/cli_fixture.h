// A scratch directory per test and a way to run programs in it with their
// standard streams taken from and saved to files.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The last line of a program's output, without its line break.
std::string last_line(const std::string &text);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a file in the scratch directory.
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write_file(const std::string &name, const std::string &content) const;
  std::string read_file(const std::string &name) const;
  // Random bytes from the C library's generator, seeded per call: test data,
  // not keys.
  static std::string pseudo_random(size_t n, unsigned seed);

  // Runs a program with argv, standard input from the named scratch file
  // (or /dev/null), in the scratch directory.
  RunResult run(const std::vector<std::string> &argv, const std::string &stdin_name = "") const;
  RunResult tool(std::vector<std::string> args, const std::string &stdin_name = "") const;
  // Starts the tool without waiting for it, its standard streams as run()
  // sets them; returns its pid (or -1).
  pid_t start_tool(std::vector<std::string> args, const std::string &stdin_name = "") const;
  RunResult openssl(std::vector<std::string> args, const std::string &stdin_name = "") const;
  // Starts the tool on the given descriptors as standard input and output,
  // standard error to the named scratch file, without waiting; returns its
  // pid (or -1).
  pid_t start_tool_on(std::vector<std::string> args, int in_fd, int out_fd, const std::string &err_name) const;
  // Waits for pid to end: its exit status, or -1 when it did not exit
  // normally.
  static int wait_exit(pid_t pid);

 private:
  pid_t spawn(const std::vector<std::string> &argv, const std::string &stdin_name) const;
  // Adds standard error (to the named scratch file) and the scratch
  // directory to actions, spawns argv and destroys actions.
  pid_t spawn_with(const std::vector<std::string> &argv, posix_spawn_file_actions_t &actions,
                   const std::string &err_name) const;

  std::string dir_;
};
