/*
 * crypto_engine_instance.h - crypto_engine's instance flags in its shared
 * form: one instance, multi-session and kept alive (flag word 0x1c). The
 * instance is loaded once and serves every session of every caller, its
 * commands one at a time; no opening waits for another session to close.
 * Sound because the TA keeps nothing of a command once it has answered: the
 * stream state travels in the client's context blob and the status word is
 * reset by every command.
 */
#ifndef CRYPTO_ENGINE_INSTANCE_H
#define CRYPTO_ENGINE_INSTANCE_H

#define CRYPTO_ENGINE_TA_FLAGS (TA_FLAG_SINGLE_INSTANCE | TA_FLAG_MULTI_SESSION | TA_FLAG_INSTANCE_KEEP_ALIVE)

#endif /* CRYPTO_ENGINE_INSTANCE_H */
