// A teesimd of the test's own, on a storage directory the test chooses, so
// that a test can stop it, kill it and start it again on the same storage.
#ifndef STORAGE_TEST_PRIVATE_DAEMON_H
#define STORAGE_TEST_PRIVATE_DAEMON_H

#include <sys/types.h>

#include <string>
#include <vector>

class PrivateDaemon {
 public:
  // A fresh temporary directory holds the socket, the log and (unless
  // storage_dir is given) the storage.
  explicit PrivateDaemon(std::string storage_dir = "");
  ~PrivateDaemon();
  PrivateDaemon(const PrivateDaemon &) = delete;
  PrivateDaemon &operator=(const PrivateDaemon &) = delete;

  // Starts teesimd in the foreground with env ("NAME=value") added to its
  // environment and options added to its command line, waits until its
  // socket accepts connections, and points this process's TEESIM_SOCKET at
  // it. Returns false if it did not come up.
  bool start(const std::vector<std::string> &env = {}, const std::vector<std::string> &options = {});
  // SIGTERM and wait.
  void stop();
  // SIGKILL and wait: no chance to close anything.
  void kill_now();

  pid_t pid() const { return pid_; }
  const std::string &storage_dir() const { return storage_; }
  // The storage TA's database file in the storage directory.
  std::string database() const;
  std::string log_text() const;

 private:
  std::string work_;
  std::string storage_;
  std::string socket_;
  std::string log_;
  pid_t pid_ = -1;
};

#endif
