// log_line.h - one line of log output on standard error, which teesimd
// points at its log for itself and for every TA process.
#ifndef TEESIM_LOG_LINE_H
#define TEESIM_LOG_LINE_H

#include <stdarg.h>
#include <stddef.h>

// Longest line written, newline included; longer lines are cut.
constexpr size_t kTeesimLogLineMax = 512;

// Appends the formatted text to the first `used` bytes of buf, adds a newline
// unless the text already ends in one, and writes the whole line to fd 2 with
// one write(2), so lines of concurrent writers never interleave. buf has
// kTeesimLogLineMax bytes; used < kTeesimLogLineMax.
void teesim_log_vline(char *buf, size_t used, const char *fmt, va_list ap);

// The same for a line with no prefix.
void teesim_log_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A single-threaded process may gather its lines for a while and write them
// out together: after teesim_log_gather, lines wait in a buffer (whole, in
// order; a line that does not fit first writes out those waiting) until
// teesim_log_flush writes them with one write(2) and ends the gathering. A
// TA runtime gathers the lines of one command, which otherwise cost a write
// each, and flushes before it answers, so they are in the log by the time
// the client has the answer.
void teesim_log_gather();
void teesim_log_flush();

#endif
