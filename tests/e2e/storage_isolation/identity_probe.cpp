// A program for the identity tests. It tries to pass for another program
// from inside namespaces of its own, or it runs library calls as whatever
// program it is at the time (the tests copy it, rename it and remove it).
//
//   identity_probe forge-pid VICTIM ID
//     In a user and pid namespace of its own, starts VICTIM ("hold -") and
//     asks for VICTIM's object ID with VICTIM's fingerprint, every byte it
//     sends to the daemon claiming VICTIM's process as its sender (which
//     CAP_SYS_ADMIN over that pid namespace allows).
//   identity_probe overmount VICTIM ID
//     In a user and mount namespace of its own, mounts a tmpfs over VICTIM's
//     directory, copies itself there under VICTIM's name and runs the copy
//     as "fetch ID": the daemon reads VICTIM's path for it.
//   identity_probe store ID TEXT | fetch ID | fetch-twice ID | raw-fetch OWNER ID
//     Library calls; fetch-twice fetches, waits for a line on standard input
//     and fetches again; raw-fetch asks for ID with the fingerprint of the
//     program at OWNER.
//
// Prints "<call> 0x%08x" with each result and, after a fetch that succeeded,
// "content <text>". Exits 77 when the kernel refuses the namespaces, 3 when
// anything else around the attempt fails.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "library_calls.h"
#include "raw_request.h"

namespace {

constexpr int kNoNamespaces = 77;
constexpr int kSetupFailed = 3;

void print_result(const char *call, uint32_t r) {
  printf("%s 0x%08x\n", call, r);
  fflush(stdout);
}

void print_fetched(uint32_t r, const uint8_t *data, size_t len) {
  print_result("fetch", r);
  if (r == 0) printf("content %.*s\n", static_cast<int>(len), reinterpret_cast<const char *>(data));
  fflush(stdout);
}

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "identity_probe: %s: %s\n", what, strerror(errno));
  exit(kSetupFailed);
}

bool write_file(const char *path, const std::string &text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A user namespace of its own, where this process is root, with the other
// namespaces in flags; exits 77 when the kernel refuses.
void enter_namespaces(int flags) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | flags) != 0) {
    printf("namespaces refused: %s\n", strerror(errno));
    exit(kNoNamespaces);
  }
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    fail("mapping the user namespace");
}

// Starts program ("hold -": it waits until killed) and returns once it runs.
pid_t start_holding(const char *program) {
  int done[2];
  if (pipe2(done, O_CLOEXEC) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    execl(program, program, "hold", "-", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(done[1]);
  char c;
  while (read(done[0], &c, 1) > 0) {
  }
  close(done[0]);  // end of file: the exec has happened
  return pid;
}

int connect_to(const char *path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) fail("connect");
  return fd;
}

// Sends n bytes with credentials that name process as their sender.
bool send_as(int fd, pid_t process, const void *bytes, size_t n) {
  iovec iov{const_cast<void *>(bytes), n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr *c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_CREDENTIALS;
  c->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred cred{process, getuid(), getgid()};
  memcpy(CMSG_DATA(c), &cred, sizeof cred);
  return sendmsg(fd, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

// Carries one client of listener to the daemon and back, claiming process
// as the sender of everything that goes to the daemon: libteec's requests
// and its answers to the daemon's challenges alike.
void relay(int listener, pid_t process, const char *daemon_socket) {
  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const int daemon = connect_to(daemon_socket);
  pollfd fds[2] = {{client, POLLIN, 0}, {daemon, POLLIN, 0}};
  char buf[65536];
  for (;;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      const ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0 || !send_as(daemon, process, buf, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents) {
      const ssize_t n = read(daemon, buf, sizeof buf);
      if (n <= 0 || write(client, buf, static_cast<size_t>(n)) != n) break;
    }
  }
  close(daemon);
  close(client);
}

// The answer's size stays in raw_storage_request: the content is the text
// before the zeros left in the buffer.
void raw_fetch(const std::string &owner, const std::string &id) {
  Bytes out(4096, 0);
  const RawAnswer a = raw_storage_request(3, 0x2065, id_record(sm3_of_text(owner), id), &out);
  print_fetched(a.result, out.data(), strnlen(reinterpret_cast<const char *>(out.data()), out.size()));
}

// The first process of the new pid namespace: it may name any process of the
// namespace as its sender.
int forge_pid_inside(const char *victim, const std::string &id) {
  const pid_t held = start_holding(victim);
  const char *daemon_socket = getenv("TEESIM_SOCKET");
  char dir[] = "/tmp/identity_probe.XXXXXX";
  if (daemon_socket == nullptr || mkdtemp(dir) == nullptr) fail("setup");
  const std::string relay_path = std::string(dir) + "/relay.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, relay_path.c_str(), sizeof addr.sun_path - 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
    fail("relay socket");
  std::thread carrier(relay, listener, held, daemon_socket);
  setenv("TEESIM_SOCKET", relay_path.c_str(), 1);
  raw_fetch(victim, id);
  carrier.join();
  close(listener);
  unlink(relay_path.c_str());
  rmdir(dir);
  kill(held, SIGKILL);
  waitpid(held, nullptr, 0);
  return 0;
}

int exit_status(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return kSetupFailed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kSetupFailed;
}

// A child makes the namespaces, so that this process's own children (the
// sanitizers' helpers at exit, say) stay in its pid namespace.
int forge_pid(const char *victim, const std::string &id) {
  const pid_t maker = fork();
  if (maker < 0) fail("fork");
  if (maker == 0) {
    enter_namespaces(CLONE_NEWPID);
    const pid_t first = fork();  // the new namespace's first process
    if (first < 0) fail("fork");
    if (first == 0) _exit(forge_pid_inside(victim, id));
    _exit(exit_status(first));
  }
  return exit_status(maker);
}

bool copy_self(const std::string &to) {
  const int in = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  bool ok = in >= 0 && out >= 0;
  char buf[65536];
  ssize_t n;
  while (ok && (n = read(in, buf, sizeof buf)) > 0) ok = write(out, buf, static_cast<size_t>(n)) == n;
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

int overmount(const std::string &victim, const std::string &id) {
  enter_namespaces(CLONE_NEWNS);
  // Nothing mounted here reaches the daemon's mount namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("making mounts private");
  const std::string dir = victim.substr(0, victim.rfind('/'));
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) fail("mounting over the victim's directory");
  if (!copy_self(victim)) fail("copying the program");
  execl(victim.c_str(), victim.c_str(), "fetch", id.c_str(), static_cast<char *>(nullptr));
  fail("exec");
}

void library_fetch(const std::string &id) {
  const Fetched f = fetch(id);
  print_fetched(f.res, f.content.data(), f.content.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "forge-pid" && argc == 4) return forge_pid(argv[2], argv[3]);
  if (mode == "overmount" && argc == 4) return overmount(argv[2], argv[3]);
  if (mode == "store" && argc == 4) {
    const std::string text = argv[3];
    print_result("store", vorlu_tee_sos_store(uid(argv[2]), view(Bytes(text.begin(), text.end()))));
    return 0;
  }
  if (mode == "fetch" && argc == 3) {
    library_fetch(argv[2]);
    return 0;
  }
  if (mode == "fetch-twice" && argc == 3) {
    library_fetch(argv[2]);
    char line[16];
    if (fgets(line, sizeof line, stdin) == nullptr) return kSetupFailed;
    library_fetch(argv[2]);
    return 0;
  }
  if (mode == "raw-fetch" && argc == 4) {
    raw_fetch(argv[2], argv[3]);
    return 0;
  }
  return 2;
}
