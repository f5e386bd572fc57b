#include "cli_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern char **environ;

std::string last_line(const std::string &text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

void CliTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorlu-cli-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
}

void CliTest::TearDown() { std::filesystem::remove_all(dir_); }

void CliTest::write_file(const std::string &name, const std::string &content) const {
  std::ofstream(path(name), std::ios::binary) << content;
}

std::string CliTest::read_file(const std::string &name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CliTest::pseudo_random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char &c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

pid_t CliTest::spawn(const std::vector<std::string> &argv, const std::string &stdin_name) const {
  std::string in_path = stdin_name.empty() ? "/dev/null" : path(stdin_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, path(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  return spawn_with(argv, actions, ".stderr");
}

pid_t CliTest::spawn_with(const std::vector<std::string> &argv, posix_spawn_file_actions_t &actions,
                          const std::string &err_name) const {
  posix_spawn_file_actions_addopen(&actions, 2, path(err_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

RunResult CliTest::run(const std::vector<std::string> &argv, const std::string &stdin_name) const {
  RunResult result;
  pid_t pid = spawn(argv, stdin_name);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = read_file(".stdout");
  result.err = read_file(".stderr");
  return result;
}

RunResult CliTest::tool(std::vector<std::string> args, const std::string &stdin_name) const {
  args.insert(args.begin(), VORLU_TEE_TOOL);
  return run(args, stdin_name);
}

pid_t CliTest::start_tool(std::vector<std::string> args, const std::string &stdin_name) const {
  args.insert(args.begin(), VORLU_TEE_TOOL);
  return spawn(args, stdin_name);
}

pid_t CliTest::start_tool_on(std::vector<std::string> args, int in_fd, int out_fd, const std::string &err_name) const {
  args.insert(args.begin(), VORLU_TEE_TOOL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  return spawn_with(args, actions, err_name);
}

int CliTest::wait_exit(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult CliTest::openssl(std::vector<std::string> args, const std::string &stdin_name) const {
  args.insert(args.begin(), OPENSSL_PROGRAM);
  return run(args, stdin_name);
}
