// log_rotation.h - the daemon's log bounded by size.
//
// The daemon and every TA process write the log through their own fd 2 (one
// write(2) per line, or per command's gathered lines in a TA process,
// straight to the file, so a line is in the log before the request that
// wrote it is answered). Each writer also keeps the bound
// itself, after its own lines: when the file behind its fd 2 has grown past
// the cap, the writer that finds it so first renames it to <log>.1
// (replacing the older one) and opens a new <log>; every writer whose fd 2
// still names the renamed file moves to the new one at its next line. A
// writer's last line (or gathered lines) before it moves can make <log>.1
// overshoot the cap by that much; nothing is lost but the older <log>.1.
//
// The daemon configures this for itself and its TAs through its
// environment: TEESIM_LOG (the log's absolute path) and TEESIM_LOG_MAX (the
// cap in bytes). Without both, nothing is rotated (a log on a terminal or
// the journal).
#ifndef TEESIM_LOG_ROTATION_H
#define TEESIM_LOG_ROTATION_H

// Rotates the log as described when fd 2's file is past the cap; cheap (one
// fstat) when it is not. Safe from any thread.
void teesim_log_rotate_if_due();

#endif
