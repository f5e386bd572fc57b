/*
 * busy_wait.h - how a session opening waits for a TA that answers
 * TEEC_ERROR_BUSY (a single-session TA such as crypto_engine while another
 * call or an open stream holds it).
 *
 * The opening is tried again after pauses that grow with the time spent
 * waiting: each is that time plus kFirstBusyPauseUs, at most
 * kLongestBusyPauseUs, so a thread that only paused sees them double from
 * 100 us. The time spent is the sum of the pauses and of the time queued
 * behind other threads of the process (busy_queue.h): a thread that comes
 * first after a long queue polls at the longest pause, like the waiters of
 * other processes, rather than outrunning them. Waiting ends when the time
 * spent reaches the bound: VORLU_TEE_BUSY_WAIT_MS milliseconds, or
 * kDefaultBusyWaitMs when the variable is unset or not a plain decimal
 * number. A bound of 0 gives up at the first TEEC_ERROR_BUSY.
 * The last pause is cut so that the waiting never adds up to more than
 * the bound; the time spent in the attempts themselves comes on top.
 */
#ifndef VORLU_TEE_BUSY_WAIT_H
#define VORLU_TEE_BUSY_WAIT_H

#include <stdint.h>

constexpr uint32_t kDefaultBusyWaitMs = 5000;
/* Larger values are taken as this one (about 24 hours). */
constexpr uint32_t kLongestBusyWaitMs = 86400000;
constexpr uint32_t kFirstBusyPauseUs = 100;
constexpr uint32_t kLongestBusyPauseUs = 2000;

/* The bound in milliseconds, read from the environment at each call. */
uint32_t busy_wait_bound_ms();

/* The pause in microseconds before the next attempt, given the
 * microseconds already spent waiting and the bound; 0 once the bound is used
 * up, which means: give up. */
uint64_t busy_pause_us(uint64_t spent_us, uint64_t bound_us);

/* Sleeps for us microseconds (resuming after signals). */
void busy_pause(uint64_t us);

#endif /* VORLU_TEE_BUSY_WAIT_H */
