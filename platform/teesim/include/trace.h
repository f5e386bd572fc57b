/*
 * trace.h - trace output of a TA, as the OP-TEE TA kit offers it.
 *
 * EMSG, IMSG, DMSG and FMSG write one line at the error, information, debug
 * and flow levels when the build's TRACE_LEVEL reaches that level, in the form
 *   <level letter>/TA: <function>:<line> <text>
 * A text that ends in a newline is not given a second one. The *_RAW forms
 * write the text alone and a newline; EMSG_RAW is the line-printing function
 * the SM2 code uses for its failure lines.
 *
 * In teesim the lines go to the TA process's standard error, which the daemon
 * points at its log.
 *
 * No extern "C" guard, as in the kit: a C++ TA gives it C linkage itself.
 */
#ifndef TEESIM_TRACE_H
#define TEESIM_TRACE_H

#include <stdbool.h>

#define TRACE_MIN    0
#define TRACE_ERROR  1
#define TRACE_INFO   2
#define TRACE_DEBUG  3
#define TRACE_FLOW   4

#ifndef TRACE_LEVEL
#define TRACE_LEVEL TRACE_ERROR
#endif

/* func is NULL for a raw line (no prefix). level_ok false writes nothing. */
void trace_printf(const char *func, int line, int level, bool level_ok, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#define trace_printf_helper(level, level_ok, ...) \
  trace_printf(__func__, __LINE__, (level), (level_ok), __VA_ARGS__)
#define trace_printf_helper_raw(level, level_ok, ...) \
  trace_printf(NULL, 0, (level), (level_ok), __VA_ARGS__)

#if TRACE_LEVEL >= TRACE_ERROR
#define EMSG(...) trace_printf_helper(TRACE_ERROR, true, __VA_ARGS__)
#define EMSG_RAW(...) trace_printf_helper_raw(TRACE_ERROR, true, __VA_ARGS__)
#else
#define EMSG(...) (void)0
#define EMSG_RAW(...) (void)0
#endif

#if TRACE_LEVEL >= TRACE_INFO
#define IMSG(...) trace_printf_helper(TRACE_INFO, true, __VA_ARGS__)
#define IMSG_RAW(...) trace_printf_helper_raw(TRACE_INFO, true, __VA_ARGS__)
#else
#define IMSG(...) (void)0
#define IMSG_RAW(...) (void)0
#endif

#if TRACE_LEVEL >= TRACE_DEBUG
#define DMSG(...) trace_printf_helper(TRACE_DEBUG, true, __VA_ARGS__)
#define DMSG_RAW(...) trace_printf_helper_raw(TRACE_DEBUG, true, __VA_ARGS__)
#else
#define DMSG(...) (void)0
#define DMSG_RAW(...) (void)0
#endif

#if TRACE_LEVEL >= TRACE_FLOW
#define FMSG(...) trace_printf_helper(TRACE_FLOW, true, __VA_ARGS__)
#define FMSG_RAW(...) trace_printf_helper_raw(TRACE_FLOW, true, __VA_ARGS__)
#else
#define FMSG(...) (void)0
#define FMSG_RAW(...) (void)0
#endif

#endif /* TEESIM_TRACE_H */
