/*
 * storage_ta_commands.h - the command interface of the storage TA, shared by
 * the TA and the client library: UUID and command IDs. The request records
 * are in vorlu_tee_datadef.h; docs/storage_ta.md gives each command's types
 * word, parameters and answers.
 */
#ifndef STORAGE_TA_COMMANDS_H
#define STORAGE_TA_COMMANDS_H

/* d695037c-ac3d-4b47-aeeb-20ca766a2227 */
#define STORAGE_TA_UUID_VALUE                        \
  {                                                  \
    0xd695037c, 0xac3d, 0x4b47,                      \
    {                                                \
      0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27 \
    }                                                \
  }

#define CMD_SOS_STORE      1u
#define CMD_SOS_DELETE     2u
#define CMD_SOS_FETCH      3u
#define CMD_SOS_READ_INFO  4u
#define CMD_KM_SM2_GEN_KEY 10u
#define CMD_KM_SM2_SIGN    11u
#define CMD_KM_SM2_VERIFY  12u
/* Replaces an existing object's content and attributes in one step. A
 * storage TA that predates it answers TEE_ERROR_NOT_SUPPORTED. */
#define CMD_SOS_UPDATE 13u
/* Held keys under the caller's distinguishing identifier, over a digest the
 * caller computed, and the public half of a held key (docs/storage_ta.md).
 * A storage TA that predates them answers TEE_ERROR_NOT_SUPPORTED. */
#define CMD_KM_SM2_SIGN_WITH_ID   14u
#define CMD_KM_SM2_VERIFY_WITH_ID 15u
#define CMD_KM_SM2_SIGN_DIGEST    16u
#define CMD_KM_SM2_VERIFY_DIGEST  17u
#define CMD_KM_SM2_PUBKEY         18u
/* The held key of a name deleted, and the names of the caller's own
 * objects and keys (docs/storage_ta.md). A storage TA that predates them
 * answers TEE_ERROR_NOT_SUPPORTED. */
#define CMD_KM_DELETE 19u
#define CMD_SOS_LIST  20u

#endif /* STORAGE_TA_COMMANDS_H */
