/*
 * storage_bytes.h - the byte orders of what the storage TA keeps: 32-bit
 * words little-endian, UUIDs in their canonical (RFC 9562) byte order, so
 * that a record reads the same on every processor.
 */
#ifndef STORAGE_BYTES_H
#define STORAGE_BYTES_H

#include "tee_headers.h"

static inline void store_le32(uint8_t *p, uint32_t v)
{
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static inline uint32_t load_le32(const uint8_t *p)
{
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void uuid_to_bytes(const TEE_UUID &u, uint8_t out[16])
{
  out[0] = (uint8_t)(u.timeLow >> 24);
  out[1] = (uint8_t)(u.timeLow >> 16);
  out[2] = (uint8_t)(u.timeLow >> 8);
  out[3] = (uint8_t)u.timeLow;
  out[4] = (uint8_t)(u.timeMid >> 8);
  out[5] = (uint8_t)u.timeMid;
  out[6] = (uint8_t)(u.timeHiAndVersion >> 8);
  out[7] = (uint8_t)u.timeHiAndVersion;
  memcpy(out + 8, u.clockSeqAndNode, 8);
}

static inline void uuid_from_bytes(const uint8_t in[16], TEE_UUID *u)
{
  u->timeLow = ((uint32_t)in[0] << 24) | ((uint32_t)in[1] << 16) | ((uint32_t)in[2] << 8) | in[3];
  u->timeMid = (uint16_t)((in[4] << 8) | in[5]);
  u->timeHiAndVersion = (uint16_t)((in[6] << 8) | in[7]);
  memcpy(u->clockSeqAndNode, in + 8, 8);
}

#endif /* STORAGE_BYTES_H */
