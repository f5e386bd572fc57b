/*
 * vorlu_tee_client.h - the API of libvorlu_tee: TEE transport, caller
 * fingerprint, random bytes, SM2, streaming SM3 and SM4 (crypto_engine), and
 * secure objects and TEE-held SM2 keys (storage TA). C11 and C++.
 *
 * Every operation checks its arguments (the first failed check returns
 * VT_ERR_BAD_PARAM or VT_ERR_BAD_LENGTH and sends nothing), obtains the caller
 * fingerprint (whose failure is returned before any request), sends its
 * request and maps the answer: a TEE result of 0 gives 0, VT_ERR_TA_STATUS
 * gives the TA's status word, anything else is returned unchanged. Outputs
 * are handed over only on success; a heap buffer handed out is the caller's
 * to free(). A heap allocation that fails inside the library returns
 * TEEC_ERROR_OUT_OF_MEMORY and sends nothing. Diagnostics go to stderr;
 * nothing is written to stdout.
 *
 * crypto_engine admits one session at a time. A session opening that the TA
 * answers with TEEC_ERROR_BUSY (another call, or an open SM3 or SM4 stream,
 * holds it) is tried again after growing pauses, 100 us doubling up to
 * 2 ms, until VORLU_TEE_BUSY_WAIT_MS milliseconds have been spent waiting
 * (default 5000; 0 gives up at once). Calls from several threads and
 * processes thus take turns; the threads of one process that wait for the
 * same TA try in their order of arrival, and time spent behind another
 * thread counts against the bound. Only the attempt that finally fails
 * writes its stderr lines, and the call returns TEEC_ERROR_BUSY. A thread
 * that holds a stream open and calls another crypto_engine operation waits
 * for itself: that call fails with TEEC_ERROR_BUSY after the bound, while
 * the stream stays usable.
 *
 * Threads. The library starts no threads, and every function may be called
 * from several threads at once. Single-shot operations open, use and close
 * their own context and session and share nothing but the caller
 * fingerprint, computed once per process under once-initialisation (the
 * first caller computes it, callers that arrive meanwhile wait) and only read
 * afterwards. A VORLU_TEE_CTX and an SM3 or SM4 stream context belong to one
 * thread at a time: callers serialise every use of one such object (streams
 * of different threads are different objects, and take turns at
 * crypto_engine as above). Neither may be used on both sides of a fork().
 * VORLU_TEE_BUSY_WAIT_MS is read with getenv() at each session opening, so
 * the environment must not change while other threads call the library.
 * stderr lines of concurrent calls may interleave; the line of a failed
 * opening is written in two parts.
 */
#ifndef VORLU_TEE_CLIENT_H
#define VORLU_TEE_CLIENT_H

#include <stdint.h>
#include <tee_client_api.h>

#include "vorlu_tee_datadef.h"
#include "vorlu_tee_def.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes -------------------------------------------------------- *
 * What a function returns: 0 for success; the library's own codes and
 * crypto_engine's status words (vorlu_tee_def.h); 1 from a verification
 * whose signature is not valid; the TEE Client API's results
 * (TEEC_ERROR_*, tee_client_api.h) from the TEE and from the TAs; and from
 * the storage TA, results that only the TEE Internal Core API defines
 * (TEE_ERROR_CORRUPT_OBJECT 0xF0100001, TEE_ERROR_STORAGE_NO_SPACE
 * 0xFFFF3041, ...). Both functions return static strings, are thread-safe
 * and contact no TEE.                                                       */

/* The name of result: the macro that defines it ("VT_ERR_BAD_LENGTH",
 * "VT_ERR_SM4_BAD_PADDING", "TEEC_ERROR_BUSY"; "TEEC_SUCCESS" for 0; by its
 * TEE_ERROR_ name for a result only the Internal Core API defines), or NULL
 * for a value the library does not know and for a verdict of 1. */
const char *vorlu_tee_result_name(VT_Result result);

/* A short English text saying what result means, never NULL: for a value
 * the library does not know, what its range makes it (a GlobalPlatform
 * result from 0xFFFF0000 up, else a TA's status word or a TEE's own
 * result). */
const char *vorlu_tee_strerror(VT_Result result);

/* ---- Transport ---------------------------------------------------------- */

/* Opens a context on the default TEE and a public-login session to uuid in
 * *ctx; a TA that answers TEEC_ERROR_BUSY is waited for as described above.
 * Returns 0 with ctx open; on failure nothing is left open and the result of
 * TEEC_InitializeContext or of the last TEEC_OpenSession is returned (after a
 * stderr text with no newline), or TEEC_ERROR_BAD_PARAMETERS for a null
 * argument. */
VT_Result init_tee_session(VORLU_TEE_CTX *ctx, TEEC_UUID *uuid);

/* Closes the session and finalizes the context of an open ctx; NULL: no-op. */
void terminate_tee_session(VORLU_TEE_CTX *ctx);

/* Invokes commandID with operation on the open session of ctx and returns the
 * TEE result (a failure also writes a stderr line). NULL ctx or operation:
 * TEEC_ERROR_BAD_PARAMETERS, nothing written. */
VT_Result invoke_inited_tee_command(VORLU_TEE_CTX *ctx, uint32_t commandID, TEEC_Operation *operation);

/* Opens a session to uuid, invokes commandID once and closes everything,
 * whatever the result. Returns the session-opening failure or the TEE result.
 * NULL uuid or operation: TEEC_ERROR_BAD_PARAMETERS, nothing written. */
VT_Result invoke_tee_command(TEEC_UUID *uuid, uint32_t commandID, TEEC_Operation *operation);

/* Does nothing and writes nothing, for any arguments. */
void print_vorlu_tee_data(const char *header, VORLU_TEE_DATA data);

/* ---- Caller fingerprint ------------------------------------------------- */

/* Copies the caller fingerprint (SM3 of the text of the executable's path,
 * computed once per process, failures cached) into the 32 bytes at digest.
 * Returns 0, VT_ERR_APP_PATH or VT_ERR_APP_DIGEST; thread-safe. */
VT_Result check_app_sign(uint8_t *digest);

/* Writes the target of /proc/<pid>/exe into app_path (4096 bytes) as a
 * zero-terminated string cut to 4095 bytes. Returns 0, or -1 when the link
 * cannot be read. */
int get_current_app_path(char *app_path);

/* SM3 of the len bytes at finger into digest (32 bytes). Returns 0; -1 when
 * finger is NULL or len <= 0 (digest untouched); -2 when no SM3 method is
 * available; -3 when the digest is not 32 bytes. */
int get_finger_sm3_digst(unsigned char *finger, int len, uint8_t *digest);

/* ---- Random bytes (crypto_engine) --------------------------------------- */

/* len (1..4096) random bytes in a new heap buffer in *data. */
VT_Result vorlu_tee_algo_random(uint32_t len, VORLU_TEE_DATA *data);

/* ---- SM2 (crypto_engine) ------------------------------------------------ *
 * Keys are big-endian: private key 32 bytes, public key 64 bytes (x then y,
 * no marker byte). A signature is 64 bytes, r then s, over SM3(Z || M) with
 * the empty user identity. A ciphertext is C1 (64) || C3 (32) || C2, 96 bytes
 * longer than its plaintext. Messages are 1..4096 bytes.                    */

/* A new key pair into pub_key (64) and pri_key (32); nothing written on failure. */
VT_Result vorlu_tee_algo_sm2_keygen(uint8_t *pub_key, uint8_t *pri_key);

/* Signs data with the key pair into sign_data (64 bytes). */
VT_Result vorlu_tee_algo_sm2_sign(VORLU_TEE_DATA data, const uint8_t *pub_key, const uint8_t *pri_key,
                                  uint8_t *sign_data);

/* Verifies sign_data (64 bytes) over data: 0 valid, 1 invalid, else a failure.
 * A public key that is not a point of the curve (off it, 64 zero bytes, or a
 * coordinate of p or more) verifies no signature: 1. */
VT_Result vorlu_tee_algo_sm2_verify(VORLU_TEE_DATA data, const uint8_t *pub_key, uint8_t *sign_data);

/* Encrypts data (1..4000 bytes) into a new heap buffer in *out_data
 * (data.dsize + 96 bytes of ciphertext). A public key that is not a point of
 * the curve fails with TEEC_ERROR_GENERIC (0xFFFF0000). */
VT_Result vorlu_tee_algo_sm2_encrypt(VORLU_TEE_DATA data, const uint8_t *pub_key, VORLU_TEE_DATA *out_data);

/* Decrypts data (up to 4096 bytes) into a new heap buffer in *out_data; a
 * ciphertext of 96 bytes or less returns VT_ERR_SM2_CIPHERTEXT_TOO_SHORT. */
VT_Result vorlu_tee_algo_sm2_decrypt(VORLU_TEE_DATA data, const uint8_t *pub_key, const uint8_t *pri_key,
                                     VORLU_TEE_DATA *out_data);

/* ---- SM2 with a distinguishing identifier (crypto_engine) ---------------- *
 * The functions above sign with the empty identifier (ENTL = 0); these take
 * the identifier that enters Z = SM3(ENTL || ID || a || b || xG || yG || xA ||
 * yA) as bytes: id.dsize from 0 to VORLU_TEE_SM2_ID_MAX_LEN (its bit length
 * fits ENTL's 16 bits), id.dptr may be NULL only when id.dsize is 0, and the
 * bytes may hold zeros. Most peers (GM/T 0009, certificates of Chinese CAs,
 * OpenSSL's default) use VORLU_TEE_SM2_DEFAULT_ID. A longer identifier gives
 * VT_ERR_BAD_LENGTH. Verifications return 0 valid, 1 invalid, else a
 * failure; a public key that is not a point of the curve verifies nothing.  */

#define VORLU_TEE_SM2_DEFAULT_ID     "1234567812345678" /* GM/T 0009: 16 bytes, no terminator counted */
#define VORLU_TEE_SM2_DEFAULT_ID_LEN 16u
#define VORLU_TEE_SM2_ID_MAX_LEN     8191u

/* Signs data (1..4096 bytes) under id with the key pair into sign_data (64
 * bytes), as vorlu_tee_algo_sm2_sign does with the empty identifier: one
 * request (command 41); the public key in Z is derived from pri_key. */
VT_Result vorlu_tee_algo_sm2_sign_with_id(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                          const uint8_t *pri_key, uint8_t *sign_data);

/* Verifies sign_data (64 bytes) over data (1..4096 bytes) under id and
 * pub_key: one request (command 42). */
VT_Result vorlu_tee_algo_sm2_verify_with_id(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                            const uint8_t *sign_data);

/* Signs the 32-byte digest e = SM3(Z || M) that the caller formed (command
 * 43) into sign_data (64 bytes). pub_key takes no part in the signature. */
VT_Result vorlu_tee_algo_sm2_sign_digest(const uint8_t *digest, const uint8_t *pub_key, const uint8_t *pri_key,
                                         uint8_t *sign_data);

/* Verifies sign_data (64 bytes) for the 32-byte digest under pub_key
 * (command 44). */
VT_Result vorlu_tee_algo_sm2_verify_digest(const uint8_t *digest, const uint8_t *pub_key, const uint8_t *sign_data);

/* e = SM3(Z || M) (32 bytes into digest) for data of any length (0 to
 * 2^32 - 1 bytes; data.dptr may be NULL when data.dsize is 0) under id and
 * pub_key, hashed by crypto_engine's SM3 stream in pieces of 4096 bytes on
 * one session; the library has no SM3 of its own. */
VT_Result vorlu_tee_algo_sm2_digest(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key, uint8_t *digest);

/* Signs data of any length (as vorlu_tee_algo_sm2_digest) under id: e is
 * formed as there and signed with command 43 on the same session, so the
 * signature verifies wherever one of vorlu_tee_algo_sm2_sign_with_id does. Z holds
 * pub_key as given: the signature is checked under it before it is handed
 * out, and a pub_key that is not pri_key's gives VT_ERR_KEY_MISMATCH (the
 * first failure of the check is returned likewise), sign_data then 64 zero
 * bytes. */
VT_Result vorlu_tee_algo_sm2_sign_message(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                          const uint8_t *pri_key, uint8_t *sign_data);

/* Verifies sign_data (64 bytes) over data of any length under id and
 * pub_key: e as vorlu_tee_algo_sm2_digest forms it, then command 44 on the
 * same session. */
VT_Result vorlu_tee_algo_sm2_verify_message(VORLU_TEE_DATA data, VORLU_TEE_DATA id, const uint8_t *pub_key,
                                            const uint8_t *sign_data);

/* ---- Streaming SM3 (crypto_engine) -------------------------------------- *
 * init once, update zero or more times, finalize once, then free() the
 * context. Finalize, and an update that fails past its argument checks, end
 * the stream (its session is closed). A stream given up before finalize is
 * ended with vorlu_tee_algo_sm3_abort before free(): free() alone would keep
 * its session, and with it crypto_engine, until the process exits.         */

/* A new open stream in *context. */
VT_Result vorlu_tee_algo_sm3_init(ALGO_SM3_CTX **context);

/* Absorbs data (1..4096 bytes). A refused argument leaves the stream open. */
VT_Result vorlu_tee_algo_sm3_update(ALGO_SM3_CTX *context, VORLU_TEE_DATA data);

/* The digest of all pieces into digest (32 bytes); ends the stream whatever
 * the outcome (a NULL argument excepted). */
VT_Result vorlu_tee_algo_sm3_finalize(ALGO_SM3_CTX *context, uint8_t *digest);

/* Ends the stream without a digest: closes its session, so that crypto_engine
 * serves the next call at once, and wipes the hash state from the context,
 * which stays the caller's to free(). Sends nothing. A stream that has ended
 * already, and NULL, are left alone. */
void vorlu_tee_algo_sm3_abort(ALGO_SM3_CTX *context);

/* ---- Streaming SM4 (crypto_engine) -------------------------------------- *
 * ECB or CBC with PKCS#7 padding of the last piece. init once, update with
 * flag 0 for all pieces but the last (whole blocks), once with flag non-zero
 * for the last, then free() the context. Every output is a new heap buffer.
 * When the stream ends, its state (the key schedule with it) is wiped from
 * the context. A stream given up before its last piece is ended with
 * vorlu_tee_algo_sm4_abort before free(): free() alone would keep its
 * session, and with it crypto_engine, until the process exits, and leave the
 * key schedule in freed memory.                                             */

/* A new open stream for mode and type with key (16 bytes) and, in CBC mode,
 * iv (16 bytes; not read in ECB mode and may be NULL). */
VT_Result vorlu_tee_algo_sm4_init(ALGO_SM4_CTX **context, ALGO_SM4_OP_MODE mode, ALGO_SM4_OP_TYPE type,
                                  const uint8_t *key, const uint8_t *iv);

/* Processes data (1..4096 bytes) into *out_data. type decides the last piece:
 * SM4_CRYPTO_ENCRYPT pads it (any length), anything else removes the padding
 * (whole blocks). The last piece ends the stream whatever the outcome.
 * Removing the padding checks all of it (a last byte p of 1 to 16, the last
 * p bytes equal to p) in crypto_engine: a last piece whose padding does not
 * hold returns VT_ERR_SM4_BAD_PADDING with *out_data NULL and 0, and none of
 * its plaintext leaves the TEE (the pieces before it were handed out). A
 * last piece that is all padding gives NULL and 0 with result 0. */
VT_Result vorlu_tee_algo_sm4_update(ALGO_SM4_CTX *context, ALGO_SM4_OP_TYPE type, VORLU_TEE_DATA data,
                                    const uint32_t flag, VORLU_TEE_DATA *out_data);

/* Ends the stream without a last piece: closes its session, so that
 * crypto_engine serves the next call at once, and wipes its state (the key
 * schedule and the chaining value) from the context, which stays the
 * caller's to free(). Sends nothing. A stream that has ended already, and
 * NULL, are left alone. */
void vorlu_tee_algo_sm4_abort(ALGO_SM4_CTX *context);

/* ---- Secure objects (storage TA) ---------------------------------------- *
 * Identifiers are non-empty zero-terminated strings of which the first 64
 * bytes count; contents are 1..4096 bytes.                                  */

/* Stores data as a new object under sec_obj_id. */
VT_Result vorlu_tee_sos_store(const unsigned char *sec_obj_id, const VORLU_TEE_DATA data);

/* The content of the object into a new heap buffer in *data. A size above
 * 4096 reported by the TEE is refused with TEEC_ERROR_BAD_FORMAT before any
 * allocation. */
VT_Result vorlu_tee_sos_fetch(const unsigned char *sec_obj_id, VORLU_TEE_DATA *data);

/* Replaces the object's content (a delete, then a store; not atomic). A
 * damaged object (TEE_ERROR_CORRUPT_OBJECT) is replaced as well. */
VT_Result vorlu_tee_sos_update(const unsigned char *sec_obj_id, const VORLU_TEE_DATA data);

/* Deletes the object. */
VT_Result vorlu_tee_sos_delete(const unsigned char *sec_obj_id);

/* The names of the calling program's own objects and held keys: *list
 * receives a buffer of list->dsize bytes from malloc (the caller frees it;
 * NULL and 0 when there are none) holding one entry per record: its kind
 * (VORLU_TEE_LIST_OBJECT or VORLU_TEE_LIST_KEY), its identifier's length
 * (1 byte) and the identifier, without a terminating zero; in no particular
 * order. A storage TA without the command answers TEE_ERROR_NOT_SUPPORTED. */
#define VORLU_TEE_LIST_OBJECT 1
#define VORLU_TEE_LIST_KEY    2
VT_Result vorlu_tee_storage_list(VORLU_TEE_DATA *list);

/* ---- TEE-held SM2 keys (storage TA) ------------------------------------- */

/* Creates a key pair held under km_id; its public key into pub_key (64). */
VT_Result vorlu_tee_km_sm2_keygen(const unsigned char *km_id, uint8_t *pub_key);

/* Signs data (non-empty) with the key held under km_id into sign_data (64). */
VT_Result vorlu_tee_km_sm2_sign(const unsigned char *km_id, VORLU_TEE_DATA data, uint8_t *sign_data);

/* Verifies sign_data (64) over data with the key held under km_id: 0 valid,
 * else the storage TA's verdict word or a failure code. */
VT_Result vorlu_tee_km_sm2_verify(const unsigned char *km_id, VORLU_TEE_DATA data, uint8_t *sign_data);

/* As vorlu_tee_km_sm2_sign and _verify, under the distinguishing identifier
 * id (0 to VORLU_TEE_SM2_ID_MAX_LEN bytes; VORLU_TEE_SM2_DEFAULT_ID for GM/T's
 * default); data may be empty (its pointer NULL only when its length is 0)
 * and holds at most the storage TA's message bound (1 MiB). A longer
 * identifier is VT_ERR_BAD_LENGTH. */
VT_Result vorlu_tee_km_sm2_sign_with_id(const unsigned char *km_id, VORLU_TEE_DATA data, VORLU_TEE_DATA id,
                                        uint8_t *sign_data);
VT_Result vorlu_tee_km_sm2_verify_with_id(const unsigned char *km_id, VORLU_TEE_DATA data, VORLU_TEE_DATA id,
                                          uint8_t *sign_data);

/* Signs, or verifies, the 32-byte digest e = SM3(Z || M) the caller computed
 * (for example with vorlu_tee_algo_sm2_digest and the held key's public key)
 * with the key held under km_id; sign_data is 64 bytes, written by signing. */
VT_Result vorlu_tee_km_sm2_sign_digest(const unsigned char *km_id, const uint8_t *digest, uint8_t *sign_data);
VT_Result vorlu_tee_km_sm2_verify_digest(const unsigned char *km_id, const uint8_t *digest, uint8_t *sign_data);

/* The public key (64) of the key held under km_id into pub_key
 * (TEE_ERROR_ITEM_NOT_FOUND when km_id holds no key). */
VT_Result vorlu_tee_km_sm2_pubkey(const unsigned char *km_id, uint8_t *pub_key);

/* Deletes the key held under km_id (TEE_ERROR_ITEM_NOT_FOUND when km_id
 * holds no key); an object of the same name stays. A storage TA without the
 * command answers TEE_ERROR_NOT_SUPPORTED. */
VT_Result vorlu_tee_km_delete(const unsigned char *km_id);

#ifdef __cplusplus
}
#endif

#endif /* VORLU_TEE_CLIENT_H */
