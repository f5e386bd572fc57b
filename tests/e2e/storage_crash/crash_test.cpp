// A loop of stores, updates and deletes over a few objects, while another
// thread kills (SIGKILL) the storage TA's process, or the daemon, just after
// an operation has been sent. Whatever the moment, each object is then
// either what it was before the operation in flight or what that operation
// made it: never gone when it was there, never anything else. Every other
// object is as its last acknowledged operation left it. The figures (kills,
// and how the operations in flight ended) are printed for the record.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library_calls.h"
#include "private_daemon.h"
#include "records.h"
#include "test_support.h"
#include "vorlu_tee_client.h"

namespace {

constexpr int kObjects = 4;
constexpr int kRoundsPerVictim = 15;
// A round that has not been cut after this many operations ends anyway (a
// TA process killed between two operations is replaced by the next one's
// session, which then succeeds).
constexpr int kMaxOperationsPerRound = 40;

using Content = std::optional<Bytes>;  // nullopt: the object does not exist

std::string name_of(int k) { return "crash-object-" + std::to_string(k); }

std::string describe(const Content &c) { return c.has_value() ? std::to_string(c->size()) + " bytes" : "absent"; }

Content observed(int k) {
  const Fetched f = fetch(name_of(k));
  if (f.res == TEEC_ERROR_ITEM_NOT_FOUND) return std::nullopt;
  EXPECT_EQ(f.res, 0u) << name_of(k);
  return f.content;
}

// The operation number i: on object i % kObjects, a store when the object
// is absent, otherwise an update, or every fifth time a delete; the content
// differs from every earlier one in bytes and length.
struct Operation {
  int object;
  Content target;
};

Operation plan(int i, const Content &now) {
  const int k = i % kObjects;
  if (now.has_value() && i % 5 == 4) return {k, std::nullopt};
  return {k, pattern(1 + (i * 37) % 4096, static_cast<uint8_t>(i))};
}

VT_Result perform(const Operation &op, const Content &now) {
  const std::string name = name_of(op.object);  // outlives the call: uid() points into it
  const unsigned char *id = uid(name);
  if (!op.target.has_value()) return vorlu_tee_sos_delete(id);
  if (!now.has_value()) return vorlu_tee_sos_store(id, view(*op.target));
  return vorlu_tee_sos_update(id, view(*op.target));
}

enum class Victim { kTaProcess, kDaemon };

struct Figures {
  int kills = 0;
  int in_flight_old = 0;  // the operation cut had not taken effect
  int in_flight_new = 0;  // it had
};

class StorageCrash : public ::testing::Test {
 protected:
  bool start() { return daemon_.start(); }

  // Runs operations from *next until one fails after the killer struck;
  // returns the operation in flight then, if any.
  // The kill comes pause_us after the skip-th operation of the round was
  // sent, so that rounds strike at different points of an operation (in the
  // library, on the way, inside the TA, in its storage write).
  std::optional<Operation> run_round(Victim victim, int skip, int pause_us, int *next) {
    std::atomic<int> sent{0};
    std::atomic<bool> struck{false};
    std::thread killer([&] {
      while (sent.load() < skip && !stop_killer_.load()) std::this_thread::yield();
      if (stop_killer_.load()) return;
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      // Any failure from here on is the kill's.
      struck.store(true);
      if (victim == Victim::kDaemon) {
        kill(daemon_.pid(), SIGKILL);
      } else {
        // Live processes only: a pid that is gone reads as state 0, and
        // kill(0) would strike this process's own group.
        for (long pid : teesim_test::children_of(daemon_.pid())) {
          const char state = teesim_test::process_state(pid);
          if (pid > 0 && state != 0 && state != 'Z') kill(static_cast<pid_t>(pid), SIGKILL);
        }
      }
    });
    std::optional<Operation> cut;
    for (int n = 0; n < kMaxOperationsPerRound; ++n) {
      const int i = (*next)++;
      const Operation op = plan(i, known_[i % kObjects]);
      sent.fetch_add(1);
      testing::internal::CaptureStderr();
      const VT_Result res = perform(op, known_[op.object]);
      testing::internal::GetCapturedStderr();
      if (res == 0) {
        known_[op.object] = op.target;
        continue;
      }
      if (struck.load()) {
        cut = op;
        break;
      }
      ADD_FAILURE() << "operation " << i << " failed with 0x" << std::hex << res << " before any kill";
      break;
    }
    stop_killer_.store(true);
    killer.join();
    stop_killer_.store(false);
    return cut;
  }

  PrivateDaemon daemon_;
  std::atomic<bool> stop_killer_{false};
  Content known_[kObjects];
};

TEST_F(StorageCrash, EveryObjectIsItsOldOrItsNewContent) {
  ASSERT_TRUE(start());
  Figures figures[2];
  int next = 0;
  for (int round = 0; round < 2 * kRoundsPerVictim; ++round) {
    const Victim victim = round % 2 == 0 ? Victim::kTaProcess : Victim::kDaemon;
    Figures &f = figures[victim == Victim::kDaemon ? 1 : 0];
    const std::optional<Operation> cut = run_round(victim, 1 + round % 7, (round / 2) % 10 * 300, &next);
    if (victim == Victim::kDaemon) {
      daemon_.kill_now();  // reaps it
      ASSERT_TRUE(start()) << "round " << round;
    }
    if (!cut.has_value()) continue;
    ++f.kills;
    for (int k = 0; k < kObjects; ++k) {
      const Content now = observed(k);
      if (k != cut->object) {
        EXPECT_TRUE(now == known_[k]) << "round " << round << ", an object not in flight: " << name_of(k) << " is "
                                      << describe(now) << ", not " << describe(known_[k]);
        continue;
      }
      const bool is_old = now == known_[k];
      const bool is_new = now == cut->target;
      EXPECT_TRUE(is_old || is_new) << "round " << round << ": " << name_of(k) << " is neither its old nor its new "
                                    << "content (" << describe(now) << ")";
      if (is_new) ++f.in_flight_new;
      if (is_old && !is_new) ++f.in_flight_old;
      known_[k] = now;
    }
  }
  EXPECT_GE(figures[0].kills, 1) << "no operation was cut by a kill of the TA process";
  EXPECT_GE(figures[1].kills, 1) << "no operation was cut by a kill of the daemon";
  printf(
      "storage crash: TA process killed in %d operations (%d ended old, %d new), daemon killed in %d (%d old, %d "
      "new), %d operations in all\n",
      figures[0].kills, figures[0].in_flight_old, figures[0].in_flight_new, figures[1].kills, figures[1].in_flight_old,
      figures[1].in_flight_new, next);
}

}  // namespace
