#include "private_key_refusal.h"

#include <openssl/core_dispatch.h>

#include "held_key.h"
#include "provider_core.h"

namespace vorlu_provider {

namespace {

// The provider context is all an encoding needs to raise its refusal.
void *refusal_newctx(void *provctx) { return provctx; }

void refusal_freectx(void *) {}

int refusal_does_selection(void *, int selection) { return (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0; }

int refusal_encode(void *ctx, OSSL_CORE_BIO *, const void *obj_raw, const OSSL_PARAM[], int, OSSL_PASSPHRASE_CALLBACK *,
                   void *) {
  const held_key *key = static_cast<const held_key *>(obj_raw);
  PROVIDER_ERROR(static_cast<const provider_core *>(ctx), kReasonPrivateHalf, "key '%s'",
                 key != nullptr ? key->name.c_str() : "?");
  return 0;
}

}  // namespace

const OSSL_DISPATCH private_key_refusal_functions[] = {
    dispatch_entry(OSSL_FUNC_ENCODER_NEWCTX, refusal_newctx),
    dispatch_entry(OSSL_FUNC_ENCODER_FREECTX, refusal_freectx),
    dispatch_entry(OSSL_FUNC_ENCODER_DOES_SELECTION, refusal_does_selection),
    dispatch_entry(OSSL_FUNC_ENCODER_ENCODE, refusal_encode),
    {0, nullptr},
};

}  // namespace vorlu_provider
