/*
 * secret_memory.h - releasing memory that held a secret (a key, an IV, a
 * key schedule, a plaintext): the bytes are overwritten with a wipe the
 * compiler may not drop (OPENSSL_cleanse) before the memory is given back.
 */
#ifndef VORLU_TEE_SECRET_MEMORY_H
#define VORLU_TEE_SECRET_MEMORY_H

#include <stddef.h>

/* Overwrites the n bytes at p with zeros; p may be NULL when n is 0. */
void wipe_secret(void *p, size_t n);

/* Wipes the n bytes of the heap block p (from malloc, calloc or realloc)
 * and frees it; p may be NULL. */
void free_secret(void *p, size_t n);

#endif /* VORLU_TEE_SECRET_MEMORY_H */
