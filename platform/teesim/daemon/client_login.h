// client_login.h - the login methods a session may be opened with, and the
// client identity a TA sees for each (TEE_PROPSET_CURRENT_CLIENT
// "gpd.client.identity").
//
// TEEC_LOGIN_PUBLIC: login TEE_LOGIN_PUBLIC and the nil UUID, as GP gives it.
// TEEC_LOGIN_USER: login TEE_LOGIN_USER and a name-based UUID (version 5,
// SHA-1, RFC 4122) of the program the daemon verified for the request, in a
// namespace of teesim's own: the name is "uid=<uid> path=<executable>", or
// "uid=<uid>" alone when the daemon could not read the executable. On a
// board the Linux TEE driver derives the UUID of a LOGIN_USER session from
// the uid alone; teesim's daemon serves one user, so the program is what
// tells one owner from another there.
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

// The UUID of the identity a request from peer carries on a session opened
// with login (a supported one); false if OpenSSL fails (out of memory).
bool client_login_uuid(uint32_t login, const client_peer &peer, uint8_t out[16]);

// The name-based UUID (version 5) of name in the namespace ns; false if
// OpenSSL fails.
bool client_login_name_uuid(const uint8_t ns[16], const std::string &name, uint8_t out[16]);

}  // namespace teesimd

#endif
