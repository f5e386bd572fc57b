#include "connection.h"

#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include <tee_client_api.h>

#include "client_area.h"
#include "client_frames.h"
#include "client_identity.h"
#include "log_line.h"
#include "sessions.h"
#include "wire.h"

namespace teesimd {

using namespace teesim;

namespace {

// Sets what every client socket needs before the first byte goes out.
int prepared(int fd) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  // A client that stops reading its answers is dropped rather than keeping
  // an answer and its budget forever.
  timeval send_limit{kFrameDeadlineMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  return fd;
}

class connection {
 public:
  connection(int fd, const std::string &ta_dir, int idle_ms)
      : fd_(prepared(fd)), ta_dir_(ta_dir), idle_ms_(idle_ms), identity_(fd_) {}

  ~connection() {
    for (auto &s : sessions_) close_session(s.second.instance, s.first, identity_.last(), s.second.login);
    close(fd_);
  }

  void run() {
    for (;;) {
      // Only a connection that holds no session may be idle for long.
      const int quiet_ms = sessions_.empty() ? idle_ms_ : -1;
      if (area_.is_open()) {
        switch (area_.wait(fd_, quiet_ms)) {
          case client_area::event::ended:  // its process went away; others may use the socket
            area_.close();
            continue;
          case client_area::event::quiet: return;
          case client_area::event::socket: break;
          case client_area::event::request:
            if (!serve_area_request()) return;
            // A process that keeps its area busy never lets the wait look
            // at the socket: look there now and then.
            if (!socket_has_input()) continue;
            break;
        }
      }
      if (!serve_socket_frame(quiet_ms)) return;
    }
  }

 private:
  // Reads and serves one frame from the socket, waiting for it at most
  // quiet_ms (< 0: forever); false when the connection ends. One frame at a
  // time, dropped once answered: an idle connection holds neither memory
  // nor budget.
  bool serve_socket_frame(int quiet_ms) {
    client_frame f;
    const char *why = nullptr;
    switch (read_client_frame(fd_, &f, &why, quiet_ms)) {
      case frame_read::ended: return false;  // the client went away
      case frame_read::refused: return refuse(f.sender, why);
      case frame_read::frame: break;
    }
    if (f.kind == kIdentity) return identity_.take_answer(f) || refuse(f.sender, "bad identity frame");
    client_peer peer;
    if (!identity_.peer_for(f.sender, &peer)) {
      if (const char *bad = confirm(f.sender)) return refuse(f.sender, bad);
      identity_.peer_for(f.sender, &peer);
    }
    if (f.kind == kOpenArea) {
      if (!f.payload.empty() || !f.sender.known) return refuse(f.sender, "bad area request");
      return area_.open(fd_, peer);
    }
    const char *bad = handle(f.kind, f.payload, peer);
    return !bad || refuse(f.sender, bad);
  }

  // Serves the request waiting in the area, answered there; false when the
  // connection ends.
  bool serve_area_request() {
    client_frame f;
    const char *why = nullptr;
    if (!area_.take_request(&f, &why)) return refuse(f.sender, why);
    // Only invocations travel through the area.
    if (f.kind != kInvoke) return refuse(f.sender, "request kind not carried by the area");
    in_area_ = true;
    const char *bad = handle(f.kind, f.payload, area_.owner());
    in_area_ = false;
    return !bad || refuse(f.sender, bad);
  }

  // True when the socket has input, looked at no more than once a
  // millisecond.
  bool socket_has_input() {
    using std::chrono::steady_clock;
    steady_clock::time_point now = steady_clock::now();
    if (now - last_socket_look_ < std::chrono::milliseconds(1)) return false;
    last_socket_look_ = now;
    pollfd pfd{fd_, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
  }

  // Logs why the connection ends; false, for the caller to return.
  bool refuse(const teesim::wire_sender &sender, const char *why) {
    client_peer peer = peer_of(sender.pid, sender.uid);
    teesim_log_line("teesimd: malformed frame from pid %u (%s): %s; connection closed", peer.pid, peer.path.c_str(),
                    why);
    return false;
  }

  // Challenges sender and reads answers until its pid has confirmed an
  // identity. Returns NULL then, else why the connection ends. Only answers
  // may come meanwhile, all within kFrameDeadlineMs of the challenge.
  const char *confirm(const teesim::wire_sender &sender) {
    if (!identity_.challenge(sender)) return "identity challenge not sent";
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline = steady_clock::now() + std::chrono::milliseconds(kFrameDeadlineMs);
    client_peer peer;
    while (!identity_.peer_for(sender, &peer)) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
      client_frame f;
      const char *why = nullptr;
      switch (read_client_frame(fd_, &f, &why, left > 0 ? static_cast<int>(left) : 0)) {
        case frame_read::ended: return "identity challenge not answered within its deadline";
        case frame_read::refused: return why;
        case frame_read::frame: break;
      }
      if (f.kind != kIdentity) return "request while an identity challenge is open";
      if (!identity_.take_answer(f)) return "bad identity frame";
    }
    return nullptr;
  }

  // Returns NULL when the frame was served, else why it is malformed. A
  // failed answer (the client went away) ends the connection like EOF.
  const char *handle(uint16_t kind, const wiped_bytes &payload, const client_peer &peer) {
    wire_reader r = wire_reader_make(payload.data(), payload.size());
    if (kind == kOpenSession) {
      const uint8_t *uuid = wire_get_bytes(&r, 16);
      // The login method chooses the identity the TA sees; who the client
      // is comes from the kernel whatever it claims (client_login.h).
      const uint32_t login = wire_get_u32(&r);
      request_params params;
      if (!read_params(&r, &params)) return "bad open-session request";
      std::shared_ptr<ta_instance> inst;
      uint32_t session = 0;
      ta_answer a = open_session(ta_dir_, uuid, peer, login, params, &inst, &session);
      if (inst) sessions_[session] = open_session_entry{inst, login};
      return answer(a, session);
    }
    if (kind == kInvoke) {
      uint32_t session = wire_get_u32(&r);
      uint32_t command = wire_get_u32(&r);
      request_params params;
      if (!read_params(&r, &params)) return "bad invoke request";
      auto it = sessions_.find(session);
      if (it == sessions_.end())
        return answer({TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_TEE, unchanged_params(params.decoded)}, session);
      return answer(invoke_session(it->second.instance, session, command, peer, it->second.login, params), session);
    }
    if (kind == kCloseSession) {
      uint32_t session = wire_get_u32(&r);
      if (!wire_reader_done(&r)) return "bad close-session request";
      auto it = sessions_.find(session);
      if (it != sessions_.end()) {
        const open_session_entry entry = it->second;
        sessions_.erase(it);
        close_session(entry.instance, session, peer, entry.login);
      }
      return answer({TEEC_SUCCESS, TEEC_ORIGIN_TEE, unchanged_params(wire_params{})}, session);
    }
    return "unknown frame kind";
  }

  static bool read_params(wire_reader *r, request_params *out) {
    size_t at = r->pos;
    wire_get_params(r, &out->decoded, false);
    out->bytes = r->p + at;
    out->len = r->pos - at;
    return wire_reader_done(r);
  }

  const char *answer(const ta_answer &a, uint32_t session) {
    uint32_t head[3] = {a.result, a.origin, session};
    iovec parts[2] = {{head, sizeof head}, {const_cast<uint8_t *>(a.params.data()), a.params.size()}};
    bool sent = in_area_ ? area_.answer(kReply, parts, 2) : wire_send_parts(fd_, kReply, parts, 2);
    if (!sent) shutdown(fd_, SHUT_RDWR);
    return nullptr;
  }

  int fd_;
  std::string ta_dir_;
  int idle_ms_;
  client_identity identity_;
  client_area area_;
  bool in_area_ = false;  // the request being served came through the area
  std::chrono::steady_clock::time_point last_socket_look_{};
  // The sessions opened on this connection, with their login methods.
  struct open_session_entry {
    std::shared_ptr<ta_instance> instance;
    uint32_t login;
  };
  std::map<uint32_t, open_session_entry> sessions_;
};

}  // namespace

void serve_connection(int fd, const std::string &ta_dir, int idle_ms) {
  try {
    connection c(fd, ta_dir, idle_ms);
    c.run();
  } catch (const std::exception &e) {
    // Out of memory for one request: drop that connection, keep serving.
    teesim_log_line("teesimd: connection dropped: %s", e.what());
  }
}

}  // namespace teesimd
