// Names and texts of every result the library returns: its own codes,
// crypto_engine's status words, a verification's verdict, the TEE Client
// API's results and the TEE Internal Core API results a storage TA answers.
//
// One table, in the values' order; the values are GlobalPlatform's and this
// library's, written as numbers so that any tee_client_api.h (teesim's, a
// board's) builds it.
#include <cstddef>

#include "vorlu_tee_client.h"
#include "vt_export.h"

namespace {

struct ResultText {
  VT_Result value;
  const char *name;  // nullptr: no macro names it
  const char *text;
};

// clang-format off
constexpr ResultText kResults[] = {
    {0x00000000u, "TEEC_SUCCESS", "success"},
    {0x00000001u, nullptr, "the signature is not valid (the verdict of a verification)"},
    {0xF0100001u, "TEE_ERROR_CORRUPT_OBJECT", "the stored object is damaged (it failed authentication)"},
    {0xF0100002u, "TEE_ERROR_CORRUPT_OBJECT_2", "the stored object is damaged (it failed authentication)"},
    {0xF0100003u, "TEE_ERROR_STORAGE_NOT_AVAILABLE", "the TEE's storage cannot be reached"},
    {0xF0100004u, "TEE_ERROR_STORAGE_NOT_AVAILABLE_2", "the TEE's storage cannot be reached"},
    {0xFF030002u, "VT_ERR_SM2_CIPHERTEXT_TOO_SHORT", "the SM2 ciphertext is 96 bytes or shorter: not C1 || C3 || C2"},
    {0xFF040001u, "VT_ERR_SM4_BAD_PADDING", "bad decrypt: the padding of the last block does not hold (a wrong key or IV, or a damaged or cut ciphertext)"},
    {0xFF100001u, "VT_ERR_BAD_PARAM", "a required pointer is null, an identifier is empty, or an SM4 mode or operation is out of range"},
    {0xFF100002u, "VT_ERR_BAD_LENGTH", "a length lies outside the function's range, or an SM4 piece is not whole blocks"},
    {0xFF100003u, "VT_ERR_KEY_MISMATCH", "the public key given is not the private key's"},
    {0xFF101004u, "VT_ERR_APP_DIGEST", "the caller fingerprint could not be computed"},
    {0xFF101005u, "VT_ERR_APP_PATH", "the executable path of the calling process could not be read"},
    {0xFFFE0000u, "VT_ERR_TA_STATUS", "the TA reported a detailed status (never returned by the library)"},
    {0xFFFF0000u, "TEEC_ERROR_GENERIC", "the operation failed in the TEE"},
    {0xFFFF0001u, "TEEC_ERROR_ACCESS_DENIED", "access denied"},
    {0xFFFF0002u, "TEEC_ERROR_CANCEL", "the operation was cancelled"},
    {0xFFFF0003u, "TEEC_ERROR_ACCESS_CONFLICT", "the name is taken: an object or key of that identifier exists"},
    {0xFFFF0004u, "TEEC_ERROR_EXCESS_DATA", "too much data for one request"},
    {0xFFFF0005u, "TEEC_ERROR_BAD_FORMAT", "an answer or input is not in the expected format"},
    {0xFFFF0006u, "TEEC_ERROR_BAD_PARAMETERS", "the TEE or TA refused the request's parameters"},
    {0xFFFF0007u, "TEEC_ERROR_BAD_STATE", "the stream has ended or the operation is not allowed now"},
    {0xFFFF0008u, "TEEC_ERROR_ITEM_NOT_FOUND", "not found: no such object or key, no such TA, or no TEE"},
    {0xFFFF0009u, "TEEC_ERROR_NOT_IMPLEMENTED", "not implemented"},
    {0xFFFF000Au, "TEEC_ERROR_NOT_SUPPORTED", "not supported"},
    {0xFFFF000Bu, "TEEC_ERROR_NO_DATA", "no data"},
    {0xFFFF000Cu, "TEEC_ERROR_OUT_OF_MEMORY", "out of memory"},
    {0xFFFF000Du, "TEEC_ERROR_BUSY", "the TA is busy: another session holds it"},
    {0xFFFF000Eu, "TEEC_ERROR_COMMUNICATION", "the TEE could not be reached"},
    {0xFFFF000Fu, "TEEC_ERROR_SECURITY", "a security fault was detected"},
    {0xFFFF0010u, "TEEC_ERROR_SHORT_BUFFER", "a buffer is too short, or a piece is not whole blocks"},
    {0xFFFF0011u, "TEEC_ERROR_EXTERNAL_CANCEL", "the operation was cancelled from outside"},
    {0xFFFF300Fu, "TEE_ERROR_OVERFLOW", "a size or position overflowed in the TEE"},
    {0xFFFF3024u, "TEEC_ERROR_TARGET_DEAD", "the TA died or panicked"},
    {0xFFFF3041u, "TEE_ERROR_STORAGE_NO_SPACE", "the TEE's storage is full"},
    {0xFFFF3071u, "TEE_ERROR_MAC_INVALID", "a check value does not match"},
    {0xFFFF3072u, "TEE_ERROR_SIGNATURE_INVALID", "the signature is not valid"},
};
// clang-format on

const ResultText *find(VT_Result result) {
  for (const ResultText &entry : kResults)
    if (entry.value == result) return &entry;
  return nullptr;
}

}  // namespace

extern "C" {

VT_API const char *vorlu_tee_result_name(VT_Result result) {
  const ResultText *entry = find(result);
  return entry ? entry->name : nullptr;
}

VT_API const char *vorlu_tee_strerror(VT_Result result) {
  const ResultText *entry = find(result);
  if (entry) return entry->text;
  // GlobalPlatform keeps the top range for its own results; anything else
  // is a TEE's or a TA's.
  if (result >= 0xFFFF0000u) return "a GlobalPlatform result this library does not know";
  return "a TA's status word or a TEE's own result that this library does not know";
}

}  // extern "C"
