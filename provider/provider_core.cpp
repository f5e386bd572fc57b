#include "provider_core.h"

#include <stdarg.h>

namespace vorlu_provider {

void read_core_table(provider_core *core, const OSSL_CORE_HANDLE *handle, const OSSL_DISPATCH *in) {
  core->handle = handle;
  for (; in != nullptr && in->function_id != 0; ++in) {
    switch (in->function_id) {
      case OSSL_FUNC_CORE_NEW_ERROR: core->new_error = OSSL_FUNC_core_new_error(in); break;
      case OSSL_FUNC_CORE_SET_ERROR_DEBUG: core->set_error_debug = OSSL_FUNC_core_set_error_debug(in); break;
      case OSSL_FUNC_CORE_VSET_ERROR: core->vset_error = OSSL_FUNC_core_vset_error(in); break;
      default: break;
    }
  }
}

void raise_error(const provider_core *core, const char *file, int line, const char *func, uint32_t reason,
                 const char *fmt, ...) {
  if (core == nullptr || core->new_error == nullptr || core->vset_error == nullptr) return;
  core->new_error(core->handle);
  if (core->set_error_debug != nullptr) core->set_error_debug(core->handle, file, line, func);
  va_list args;
  va_start(args, fmt);
  core->vset_error(core->handle, reason, fmt, args);
  va_end(args);
}

const OSSL_ITEM *provider_reason_strings() {
  static const OSSL_ITEM reasons[] = {
      {kReasonTeeRandomFailed, const_cast<char *>("the TEE gave no random bytes")},
      {kReasonNoMemory, const_cast<char *>("out of memory")},
      {kReasonBadUri, const_cast<char *>("not a held key's URI")},
      {kReasonNoHeldKey, const_cast<char *>("no such held key")},
      {kReasonPrivateHalf, const_cast<char *>("the private half of a held key never leaves the TEE")},
      {kReasonTeeSignFailed, const_cast<char *>("the TEE did not sign")},
      {kReasonBadParameter, const_cast<char *>("parameter not supported")},
      {0, nullptr},
  };
  return reasons;
}

}  // namespace vorlu_provider
