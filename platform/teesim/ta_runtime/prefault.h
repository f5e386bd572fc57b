// prefault.h - a TA process maps in, before it announces itself, pages its
// instance will touch first.
//
// A process the daemon keeps ready may sleep long before its instance is
// created; without this, creating the instance and serving its first
// requests would stop at a page fault for each page they touch first.
// Mapped in: the writable segments (data and bss) of the program and of
// every library it loaded, the process's own pages as any instance would
// make them, and the program's code, which every process running it
// shares. Libraries' code is left to the faults (mapping it all in would
// take longer than the faults it saves). Nothing is read or changed; a
// kernel without MADV_POPULATE_READ/WRITE maps in nothing.
#ifndef TEESIM_PREFAULT_H
#define TEESIM_PREFAULT_H

void teesim_prefault();

#endif
