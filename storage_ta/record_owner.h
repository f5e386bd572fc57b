/*
 * record_owner.h - who a request's records belong to: the client identity
 * the TEE gives the session (gpd.client.identity) together with the
 * request's auth_data, the caller fingerprint.
 *
 * The identity is the TEE's word, auth_data the client's own:
 *   - a public login (TEE_LOGIN_PUBLIC) has no identity to keep records
 *     under and is refused;
 *   - an application login (TEE_LOGIN_APPLICATION, _USER, _GROUP) means the
 *     TEE vouches for the client program, its identity UUID being the
 *     fingerprint's UUID (fingerprint_uuid below): auth_data must be that
 *     fingerprint, or the request is refused;
 *   - any other login (a user's or a group's, as the Linux TEE driver
 *     derives it from the caller's credentials) names who runs the client;
 *     auth_data then keeps that user's programs apart, on their own word.
 * Refusals are TEE_ERROR_ACCESS_DENIED after an error line.
 */
#ifndef STORAGE_RECORD_OWNER_H
#define STORAGE_RECORD_OWNER_H

#include "tee_headers.h"

#include "request_fields.h"

#define STORAGE_OWNER_TAG_SIZE 16u

struct record_owner {
  TEE_Identity identity;
  uint8_t auth_data[STORAGE_AUTH_SIZE];
  /* The first bytes of SM3 over the identity and auth_data: the prefix of
   * every object ID of this owner (record_name.h). */
  uint8_t tag[STORAGE_OWNER_TAG_SIZE];
};

/* The owner of a request carrying auth_data, from the current client's
 * identity, or a refusal. */
TEE_Result check_owner(const uint8_t auth_data[STORAGE_AUTH_SIZE], record_owner *out);

/* The owner for an identity and auth_data: what check_owner fills once it
 * has accepted them. */
void owner_from_identity(const TEE_Identity &identity, const uint8_t auth_data[STORAGE_AUTH_SIZE], record_owner *out);

/* The UUID that stands for a program with this fingerprint: its first 16
 * bytes as an RFC 9562 version 8 UUID (version and variant bits set), read
 * in the canonical byte order. */
void fingerprint_uuid(const uint8_t auth_data[STORAGE_AUTH_SIZE], TEE_UUID *out);

#endif /* STORAGE_RECORD_OWNER_H */
