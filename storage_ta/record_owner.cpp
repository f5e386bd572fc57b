/*
 * record_owner.cpp - the owner check of record_owner.h.
 */
#include "record_owner.h"

#include "sm3.h"
#include "storage_bytes.h"

namespace {

constexpr char kIdentityProperty[] = "gpd.client.identity";
constexpr char kOwnerTagLabel[] = "vorlu.storage.owner";

bool is_application_login(uint32_t login)
{
  return login == TEE_LOGIN_APPLICATION || login == TEE_LOGIN_APPLICATION_USER || login == TEE_LOGIN_APPLICATION_GROUP;
}

/* 0 when the two UUIDs are equal, without a branch on their bytes. */
uint32_t uuid_difference(const TEE_UUID &a, const TEE_UUID &b)
{
  uint32_t diff =
      (a.timeLow ^ b.timeLow) | (uint32_t)(a.timeMid ^ b.timeMid) | (uint32_t)(a.timeHiAndVersion ^ b.timeHiAndVersion);
  for (size_t i = 0; i < sizeof a.clockSeqAndNode; ++i)
    diff |= (uint32_t)(a.clockSeqAndNode[i] ^ b.clockSeqAndNode[i]);
  return diff;
}

/* The hash state of make_tag, kept out of the stack: every request takes
 * this path beneath the deepest frames of signing, within a 2 KiB share.
 * One instance runs one command at a time, and the tag is no secret. */
sm3_hash_state tag_state;

void make_tag(record_owner *owner)
{
  uint8_t word[4];
  uint8_t uuid[16];
  uint8_t digest[SM3_DIGEST_BYTES];
  sm3_hash_state &st = tag_state;
  sm3_hash_init(&st);
  sm3_hash_absorb(&st, (const uint8_t *)kOwnerTagLabel, (int32_t)(sizeof kOwnerTagLabel - 1));
  store_le32(word, owner->identity.login);
  sm3_hash_absorb(&st, word, sizeof word);
  uuid_to_bytes(owner->identity.uuid, uuid);
  sm3_hash_absorb(&st, uuid, sizeof uuid);
  sm3_hash_absorb(&st, owner->auth_data, STORAGE_AUTH_SIZE);
  sm3_hash_finalize(&st, digest);
  memcpy(owner->tag, digest, sizeof owner->tag);
}

}  // namespace

void fingerprint_uuid(const uint8_t auth_data[STORAGE_AUTH_SIZE], TEE_UUID *out)
{
  uint8_t b[16];
  memcpy(b, auth_data, sizeof b);
  b[6] = (uint8_t)((b[6] & 0x0f) | 0x80);
  b[8] = (uint8_t)((b[8] & 0x3f) | 0x80);
  uuid_from_bytes(b, out);
}

TEE_Result check_owner(const uint8_t auth_data[STORAGE_AUTH_SIZE], record_owner *out)
{
  TEE_Identity identity;
  if (TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, kIdentityProperty, &identity) != TEE_SUCCESS) {
    EMSG("the client's identity is not known: request refused");
    return TEE_ERROR_ACCESS_DENIED;
  }
  if (identity.login == TEE_LOGIN_PUBLIC) {
    EMSG("a client of the public login has no owner identity: request refused");
    return TEE_ERROR_ACCESS_DENIED;
  }
  if (is_application_login(identity.login)) {
    TEE_UUID claimed;
    fingerprint_uuid(auth_data, &claimed);
    if (uuid_difference(claimed, identity.uuid) != 0) {
      EMSG("auth_data does not match the connected client");
      return TEE_ERROR_ACCESS_DENIED;
    }
  }
  owner_from_identity(identity, auth_data, out);
  return TEE_SUCCESS;
}

void owner_from_identity(const TEE_Identity &identity, const uint8_t auth_data[STORAGE_AUTH_SIZE], record_owner *out)
{
  out->identity = identity;
  memcpy(out->auth_data, auth_data, STORAGE_AUTH_SIZE);
  make_tag(out);
}
