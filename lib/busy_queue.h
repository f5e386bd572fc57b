/*
 * busy_queue.h - the threads of one process that wait for the same busy TA
 * take turns in their order of arrival: only the first of them tries to
 * open a session, the others sleep until they come first or their time is
 * up. Without it, a thread that has waited long (and so pauses long between
 * attempts) would keep losing the TA to newcomers that still try every
 * 100 us. Threads of other processes are not in the queue.
 */
#ifndef VORLU_TEE_BUSY_QUEUE_H
#define VORLU_TEE_BUSY_QUEUE_H

#include <stdint.h>
#include <tee_client_api.h>

/* Puts the calling thread at the end of the queue for uuid; the ticket
 * names its place. */
uint64_t busy_queue_join(const TEEC_UUID &uuid);

/* Sleeps until ticket is first in the queue for uuid, for at most limit_us
 * microseconds. Returns the microseconds slept (0 when it was first
 * already), or -1 when the limit passed before its turn came. */
int64_t busy_queue_wait_turn(const TEEC_UUID &uuid, uint64_t ticket, uint64_t limit_us);

/* Takes ticket out of the queue and wakes the threads behind it. */
void busy_queue_leave(uint64_t ticket);

#endif /* VORLU_TEE_BUSY_QUEUE_H */
