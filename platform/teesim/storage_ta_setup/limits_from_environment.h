/*
 * limits_from_environment.h - the storage TA's limits on teesim, from the
 * daemon's environment (which its TA processes inherit; teesimd sets the
 * owner variables from --owner-objects and --owner-bytes):
 *   TEESIM_STORAGE_MAX_OBJECT     vorlu.storage.max_object
 *   TEESIM_STORAGE_OWNER_OBJECTS  vorlu.storage.owner_records
 *   TEESIM_STORAGE_OWNER_BYTES    vorlu.storage.owner_bytes
 *   TEESIM_STORAGE_TOTAL_OBJECTS  vorlu.storage.total_records
 *   TEESIM_STORAGE_TOTAL_BYTES    vorlu.storage.total_bytes
 * Each variable set to a decimal number becomes the TA property of that
 * name, in front of the TA's own table, as a board's build would set it in
 * user_ta_header_defines.h; the TA then holds it to its range
 * (storage_limits.h). A value that is no decimal number, or above
 * 4294967295, is ignored with an error line.
 */
#ifndef LIMITS_FROM_ENVIRONMENT_H
#define LIMITS_FROM_ENVIRONMENT_H

/* Sets the current TA's property table: the variables' properties, then
 * the TA's own. */
void set_limits_from_environment(void);

#endif /* LIMITS_FROM_ENVIRONMENT_H */
