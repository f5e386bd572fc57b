#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char **environ;

namespace teesim_test {

session::session(const TEEC_UUID &uuid, TEEC_Operation *op, uint32_t login) {
  open_result_ = TEEC_InitializeContext(nullptr, &ctx_);
  if (open_result_ != TEEC_SUCCESS) return;
  context_ = true;
  open_result_ = TEEC_OpenSession(&ctx_, &sess_, &uuid, login, nullptr, op, &open_origin_);
  open_ = open_result_ == TEEC_SUCCESS;
}

session::~session() { close(); }

std::string uuid_text(const uint8_t u[16]) {
  char hex[37];
  snprintf(hex, sizeof hex, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2],
           u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return hex;
}

TEEC_Result session::identity(uint32_t *login, std::string *uuid, std::string *text) {
  uint8_t bytes[16] = {};
  char property[64] = {};
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE);
  op.params[1].tmpref = {bytes, sizeof bytes};
  op.params[2].tmpref = {property, sizeof property - 1};
  const TEEC_Result r = invoke(ECHO_CMD_IDENTITY, &op);
  *login = op.params[0].value.a;
  char hex[37];
  snprintf(hex, sizeof hex, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
           bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
           bytes[12], bytes[13], bytes[14], bytes[15]);
  *uuid = hex;
  *text = property;
  return r;
}

void session::close() {
  if (open_) TEEC_CloseSession(&sess_);
  if (context_) TEEC_FinalizeContext(&ctx_);
  open_ = context_ = false;
}

TEEC_Result session::invoke(uint32_t command, TEEC_Operation *op, uint32_t *origin) {
  uint32_t o = 0;
  TEEC_Result r = TEEC_InvokeCommand(&sess_, command, op, &o);
  if (origin) *origin = o;
  return r;
}

uint32_t session::count() {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  EXPECT_EQ(invoke(ECHO_CMD_COUNT, &op), TEEC_SUCCESS);
  return op.params[0].value.a;
}

TEEC_Result session::panic(uint32_t code, uint32_t *origin) {
  TEEC_Operation op{};
  op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
  op.params[0].value.a = code;
  return invoke(ECHO_CMD_PANIC, &op, origin);
}

int connect_to_daemon() {
  const char *path = getenv("TEESIM_SOCKET");
  if (!path) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The challenge: a 12-byte header (kind 0x82, length 16) and the nonce,
  // sent back as an identity frame (kind 4).
  uint8_t challenge[12 + 16];
  size_t got = 0;
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  while (ok && got < sizeof challenge) {
    ssize_t r = read(fd, challenge + got, sizeof challenge - got);
    ok = r > 0;
    got += ok ? static_cast<size_t>(r) : 0;
  }
  uint16_t kind;
  uint32_t length;
  memcpy(&kind, challenge + 6, 2);
  memcpy(&length, challenge + 8, 4);
  ok = ok && kind == 0x82 && length == 16;
  if (ok) {
    kind = 4;
    memcpy(challenge + 6, &kind, 2);
    ok = send(fd, challenge, sizeof challenge, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof challenge);
  }
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

// The text of a /proc file, or "" once its process is gone: a stream's read
// of a file whose process or thread ended between its open and its read throws.
static std::string proc_text(const std::string &path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

std::vector<long> children_of(long pid) {
  std::vector<long> out;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  if (!dir) return out;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream in(proc_text(tasks + "/" + e->d_name + "/children"));
    for (long child; in >> child;) out.push_back(child);
  }
  closedir(dir);
  return out;
}

long daemon_pid() {
  std::vector<long> found;
  for (long child : children_of(getppid()))
    if (child != getpid()) found.push_back(child);
  EXPECT_EQ(found.size(), 1u) << "run under teesim-run";
  return found.empty() ? -1 : found[0];
}

std::string executable_name(long pid) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/%ld/exe", pid);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return "";
  std::string full(path, static_cast<size_t>(n));
  return full.substr(full.rfind('/') + 1);
}

char process_state(long pid) {
  std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the command name may hold anything
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

size_t open_descriptors(long pid) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *dir = opendir(fds.c_str());
  if (!dir) return 0;
  size_t n = 0;
  while (dirent *e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

bool may_look_into(long pid) { return access(("/proc/" + std::to_string(pid) + "/fd").c_str(), R_OK) == 0; }

std::string ta_binary_name(const TEEC_UUID &u) {
  char text[64];
  snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x.ta", u.timeLow, u.timeMid,
           u.timeHiAndVersion, u.clockSeqAndNode[0], u.clockSeqAndNode[1], u.clockSeqAndNode[2], u.clockSeqAndNode[3],
           u.clockSeqAndNode[4], u.clockSeqAndNode[5], u.clockSeqAndNode[6], u.clockSeqAndNode[7]);
  return text;
}

std::vector<long> live_processes_of(long daemon, const TEEC_UUID &ta) {
  std::vector<long> out;
  for (long pid : children_of(daemon))
    if (executable_name(pid) == ta_binary_name(ta)) out.push_back(pid);
  return out;
}

bool waits_on_its_connection(long pid) {
  std::istringstream in(proc_text("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return process_state(pid) == 'S' && number == SYS_read && fd == "0x3";
}

std::set<long> ready_processes(long daemon, const TEEC_UUID &ta) {
  std::set<long> ready;
  wait_until([&] {
    std::vector<long> pids = live_processes_of(daemon, ta);
    ready.clear();
    for (long pid : pids)
      if (waits_on_its_connection(pid)) ready.insert(pid);
    return pids.size() == kReadyPerTa && ready.size() == kReadyPerTa;
  });
  return ready.size() == kReadyPerTa ? ready : std::set<long>{};
}

bool accepts(const std::string &path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

pid_t start_daemon(const std::vector<std::string> &args, const std::string &socket) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  for (int i = 0; i < 30000 && !accepts(socket); ++i) {  // a minute at most
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    timespec nap = {0, 2 * 1000000};
    nanosleep(&nap, nullptr);
  }
  if (accepts(socket)) return pid;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool wait_until(const std::function<bool()> &ready) {
  for (int i = 0; i < 10000; ++i) {
    if (ready()) return true;
    struct timespec nap = {0, 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
  return ready();
}

std::vector<std::string> log_lines() {
  const char *path = getenv("TEESIM_LOG");
  EXPECT_NE(path, nullptr) << "run under teesim-run";
  std::vector<std::string> lines;
  if (!path) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_matching(const std::string &pattern) {
  std::regex re(pattern);
  size_t n = 0;
  for (const std::string &line : log_lines()) n += std::regex_match(line, re);
  return n;
}

std::vector<long> started_pids(size_t from) {
  std::vector<std::string> lines = log_lines();
  std::regex started(R"(teesimd: TA \S+ started \(pid (\d+),.*)");
  std::vector<long> pids;
  std::smatch m;
  for (size_t i = from; i < lines.size(); ++i)
    if (std::regex_match(lines[i], m, started)) pids.push_back(std::stol(m[1]));
  return pids;
}

namespace {

// Larger mappings are reserved address space (a sanitizer's shadow), never
// a buffer of frames: not read.
constexpr unsigned long long kLargestMapping = 1ull << 30;
constexpr size_t kChunk = 1u << 20;

}  // namespace

long occurrences_in_memory(pid_t pid, const uint8_t *needle, size_t needle_size) {
  std::string base = "/proc/" + std::to_string(pid);
  int mem = open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return -1;
  // The chunk lies in a mapping of its own, which is not searched.
  void *chunk_map = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (chunk_map == MAP_FAILED) {
    close(mem);
    return -1;
  }
  auto *chunk = static_cast<uint8_t *>(chunk_map);
  const uintptr_t chunk_at = reinterpret_cast<uintptr_t>(chunk);
  long found = 0;
  // Read with stdio: a process that ends meanwhile fails the read (ESRCH),
  // which a stream would throw for.
  FILE *maps = fopen((base + "/maps").c_str(), "re");
  char *text = nullptr;
  size_t text_size = 0;
  while (maps && getline(&text, &text_size, maps) > 0) {
    std::string line = text;
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    unsigned long long from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    unsigned long long to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (perms[0] != 'r' || to - from > kLargestMapping || (pid == getpid() && from == chunk_at)) continue;
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    // Chunks overlap by the needle's size less one, so that none is missed at a seam.
    for (unsigned long long at = from; at < to; at += kChunk - (needle_size - 1)) {
      size_t want = static_cast<size_t>(std::min<unsigned long long>(kChunk, to - at));
      ssize_t got = pread(mem, chunk, want, static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(needle_size)) break;
      for (size_t i = 0; i + needle_size <= static_cast<size_t>(got); ++i) {
        size_t j = 0;
        while (j < needle_size && chunk[i + j] == static_cast<uint8_t>(~needle[j])) ++j;
        found += j == needle_size;
      }
      if (static_cast<size_t>(got) < want || at + want >= to) break;
    }
  }
  free(text);
  if (maps) fclose(maps);
  explicit_bzero(chunk, kChunk);
  munmap(chunk_map, kChunk);
  close(mem);
  return found;
}

long occurrences_settled(pid_t pid, const uint8_t *needle, size_t needle_size) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  long found = occurrences_in_memory(pid, needle, needle_size);
  while (found > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = occurrences_in_memory(pid, needle, needle_size);
  }
  return found;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t &b : v) b = static_cast<uint8_t>(gen());
  return v;
}

}  // namespace teesim_test
