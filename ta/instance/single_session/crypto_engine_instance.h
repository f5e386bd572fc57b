/*
 * crypto_engine_instance.h - crypto_engine's instance flags in its default
 * form: one instance, one session at a time, not kept alive (flag word 4).
 * Every session gets a fresh instance, loaded for it and destroyed with it,
 * and serves one caller; any other caller's opening is TEE_ERROR_BUSY until
 * it closes.
 */
#ifndef CRYPTO_ENGINE_INSTANCE_H
#define CRYPTO_ENGINE_INSTANCE_H

#define CRYPTO_ENGINE_TA_FLAGS TA_FLAG_SINGLE_INSTANCE

#endif /* CRYPTO_ENGINE_INSTANCE_H */
