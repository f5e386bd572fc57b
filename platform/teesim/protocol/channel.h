// channel.h - requests and answers through memory two processes map,
// instead of through their socket: between teesimd and each TA process, and
// between a client and teesimd.
//
// One side makes the channel and hands its memory over as a descriptor:
// the daemon for every TA process it starts (its socket still carries the
// process's announcement and the creation of its instance), and for a
// client that asks for one (the memory and the channel's own socket travel
// to it over the client's connection). The channel's socket only wakes a
// side that sleeps (single bytes, read and dropped) and reports the other
// side's end (end of stream).
//
// Turns: the caller (the daemon towards a TA, a client towards the daemon)
// writes a frame (header and payload, as on the socket) into the shared
// buffer and gives the turn to the server; the server handles it, writes
// its answer frame over it and gives the turn back. Each side keeping to
// the protocol touches the buffer only in its own turn; a server that does
// not trust its caller copies a request out before checking it. A side
// waiting for its turn looks for it without sleeping for a short spell
// (while a CPU is free for the other side, cpu_room.h), then marks itself asleep and
// sleeps on the socket; the other side rings only a side marked asleep, so
// a prompt exchange makes no system call.
// Whatever the other side wrote is checked before use, as on the socket.
//
// No exceptions, no standard library: the TA runtime uses this code too.
#ifndef TEESIM_CHANNEL_H
#define TEESIM_CHANNEL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#include "wire.h"

namespace teesim {

// Room for the largest frame.
constexpr size_t kChannelFrameRoom = kWireHeaderSize + kMaxPayloadSize;

enum channel_side : uint32_t { kSideCaller = 1, kSideServer = 2 };

enum channel_turn : uint32_t {
  kTurnCaller = 0,  // the caller may write a request (or read the answer there)
  kTurnServer = 1,  // a request waits for the server
  kTurnEnd = 2,     // the daemon ends a TA instance
  kTurnEnded = 3,   // the TA has closed its sessions and run TA_DestroyEntryPoint
};

// channel_wait's answers besides a turn.
constexpr uint32_t kChannelEnded = UINT32_MAX;         // the other side ended, or time ran out
constexpr uint32_t kChannelReadable = UINT32_MAX - 1;  // the descriptor watched beside it has input

struct channel_shared;

struct channel {
  channel_shared *shared;  // NULL: no channel
  int sock;                // the socket to the other side, for waking and ends
};

// The maker: makes the memory (its name shows in /proc/<pid>/maps as
// memfd:<name>); *memfd is the descriptor to hand over (close it once handed
// over). The memory can neither shrink nor grow (sealed).
//
// Who reaches it: only the processes its descriptor is handed to, as long
// as no process holds the descriptor while it is dumpable. Another process
// of the same user may follow the /proc/<pid>/fd links of a dumpable
// process (that is not a ptrace attach, which Yama would stop), change the
// memory's mode (it owns it) and open it. So the maker must not be dumpable
// (teesimd is not, for its whole life; false otherwise), the descriptor
// travels over a socket (SCM_RIGHTS), where no /proc link shows it, and a
// receiver takes it only while it is not dumpable: a TA process from its
// first instruction of main, libteec for the moments it holds an area's
// descriptor. A mapping is no way in: /proc/<pid>/map_files opens only for
// a process with CAP_SYS_ADMIN, and /proc/<pid>/mem needs a ptrace attach.
bool channel_create(channel *c, int sock, const char *name, int *memfd);
// The other side: maps the memory handed over as memfd, and closes memfd.
// False when memfd is not a channel's memory.
bool channel_attach(channel *c, int sock, int memfd);
// Leaves the mapping out of child processes (fork), so that a child never
// writes into its parent's channel.
void channel_keep_from_children(channel *c);
void channel_unmap(channel *c);

// The shared frame buffer, kChannelFrameRoom bytes; the current side's own
// only during its turn.
uint8_t *channel_frame(const channel *c);

// Writes a frame of kind with its payload gathered from n parts (as
// wire_send_parts) into the buffer and gives the turn to the other side.
// False when the payload is over the bound.
bool channel_send(channel *c, channel_side me, uint16_t kind, const iovec *parts, size_t n);

// Gives turn (kTurnEnd, kTurnEnded) to the other side with no frame.
void channel_give(channel *c, channel_side me, uint32_t turn);

// Waits until the turn is one of the two given, and returns it; timeout_ms
// < 0 waits forever. Returns kChannelEnded when the other side ended (its
// socket reached end of stream or failed) or the time ran out. With
// also_fd >= 0, a sleeping wait also ends when also_fd has input (or
// reaches its end): kChannelReadable.
uint32_t channel_wait(channel *c, channel_side me, uint32_t turn, uint32_t or_turn, int timeout_ms, int also_fd = -1);

// The frame in the buffer, checked: header in *h, false when it breaks the
// header's rules or does not fit the buffer. Read only in one's own turn.
bool channel_frame_header(const channel *c, wire_header *h);

// Wipes the frames since the last wipe, whose largest was used bytes: a
// request copied out and its answer may hold a client's secrets, and the
// buffer outlives them. Bytes beyond the first 64 KiB are given back to the
// system rather than cleared (both sides' mappings read them as zeros
// afterwards), so that one large request does not keep its pages for the
// instance's life either. In one's own turn.
void channel_wipe(channel *c, size_t used);

// True while the other side is there: drops wake-up bytes that arrived late,
// false at end of stream.
bool channel_peer_present(channel *c);

}  // namespace teesim

#endif
