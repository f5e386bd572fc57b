/*
 * command_status.h - the status word of crypto_engine.
 *
 * One 32-bit word per TA instance carries a detailed failure status back to
 * the client in P3.a; 0 means "no detailed status". The dispatcher resets it
 * before every command, so nothing carries over from one command to the
 * next. Not thread-safe, and need not be: the TA is single-instance and
 * single-session, and the trusted OS delivers one command at a time.
 */
#ifndef CRYPTO_ENGINE_COMMAND_STATUS_H
#define CRYPTO_ENGINE_COMMAND_STATUS_H

#include "tee_headers.h"

/* Sets the status word to 0. Called by the dispatcher before each handler. */
void reset_command_status(void);

/* Stores status in the status word and sets *result to VT_ERR_TA_STATUS, the
 * TEE result that tells the client to read the status from P3.a.
 * result must not be NULL. */
void set_command_status(uint32_t status, TEE_Result *result);

/* Returns the status word: 0 unless set_command_status ran during the
 * current command. */
uint32_t get_command_status(void);

#endif /* CRYPTO_ENGINE_COMMAND_STATUS_H */
