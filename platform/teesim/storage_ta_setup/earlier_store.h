/*
 * earlier_store.h - carrying the store of teesim's earlier storage TA into
 * GP trusted storage, once.
 *
 * That TA was a host program: it kept its records in SQLite, in
 * <storage dir>/d695037c-ac3d-4b47-aeeb-20ca766a2227/storage.db, each
 * record's content sealed with AES-256-GCM under device.key beside it, and
 * owned by the caller fingerprint alone. The first time an instance of the
 * storage TA starts on such a directory, every record is opened and written
 * as the storage TA writes it (its own record_store.h), for the owner a
 * client of that fingerprint is today: the identity teesim gives a verified
 * program (login TEE_LOGIN_APPLICATION_USER, the fingerprint's UUID of
 * record_owner.h) with that auth_data. Objects stay objects, held keys stay
 * keys, with their type and permission words.
 *
 * A record already in trusted storage is left as it is, so an import cut
 * short carries the rest at the next start. Once every record is there the
 * file "imported" is written beside the database, and later starts do
 * nothing; the earlier files are kept, never changed. A record that fails
 * authentication cannot be carried: its error line says so, and the import
 * is tried again at the next start.
 */
#ifndef EARLIER_STORE_H
#define EARLIER_STORE_H

/* Imports the earlier store when there is one not yet imported; every
 * outcome is reported on the trace log. */
void import_earlier_store(void);

#endif /* EARLIER_STORE_H */
