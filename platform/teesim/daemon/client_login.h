// client_login.h - the login methods a session may be opened with, and the
// client identity a TA sees for each (TEE_PROPSET_CURRENT_CLIENT
// "gpd.client.identity").
//
// TEEC_LOGIN_PUBLIC: login TEE_LOGIN_PUBLIC and the nil UUID, as GP gives it.
// TEEC_LOGIN_USER: the program the daemon verified for the request, which
// teesim vouches for: login TEE_LOGIN_APPLICATION_USER (the application of
// the daemon's one user) and the UUID of its fingerprint, the first 16
// bytes of SM3 of its executable path as an RFC 9562 version 8 UUID. A TA
// can thus hold a fingerprint a client claims (the library's auth_data, SM3
// of the same path) to the identity, and an owner's identity follows from
// its fingerprint alone (the storage TA's import of its earlier store uses
// that). When the daemon could not establish the program (a client in
// another namespace), there is no one to vouch for: the public login and
// the nil UUID. On a board the Linux TEE driver derives a LOGIN_USER
// session's identity from the uid instead, with login TEE_LOGIN_USER.
//
// Other methods (group and application logins) are not provided: their
// openings answer TEEC_ERROR_NOT_SUPPORTED, origin TEE.
#ifndef TEESIMD_CLIENT_LOGIN_H
#define TEESIMD_CLIENT_LOGIN_H

#include <stdint.h>

#include <string>

#include "sessions.h"

namespace teesimd {

// Whether a session may be opened with the login method login.
bool client_login_supported(uint32_t login);

// The identity (its login and UUID) a request from peer carries on a
// session opened with login (a supported one); false if OpenSSL fails (out
// of memory).
bool client_login_identity(uint32_t login, const client_peer &peer, uint32_t *identity_login, uint8_t uuid[16]);

// The UUID of the fingerprint SM3(text) (version 8, the RFC 9562 variant);
// false if OpenSSL fails.
bool client_login_fingerprint_uuid(const std::string &text, uint8_t out[16]);

}  // namespace teesimd

#endif
