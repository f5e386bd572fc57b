#include "raw_request.h"

#include <cstring>

namespace {

const TEEC_UUID kStorageUuid = {0xd695037c, 0xac3d, 0x4b47, {0xae, 0xeb, 0x20, 0xca, 0x76, 0x6a, 0x22, 0x27}};

void set_ref(TEEC_Parameter &p, Bytes *b) {
  if (b == nullptr) return;
  p.tmpref.buffer = b->empty() ? nullptr : b->data();
  p.tmpref.size = b->size();
}

}  // namespace

RawAnswer raw_storage_request(uint32_t command, uint32_t types, const Bytes &p0, Bytes *p1, Bytes *p2) {
  RawAnswer ans{TEEC_ERROR_GENERIC, 0, 0};
  TEEC_Context ctx;
  ans.result = TEEC_InitializeContext(nullptr, &ctx);
  if (ans.result != TEEC_SUCCESS) return ans;
  TEEC_Session sess;
  ans.result = TEEC_OpenSession(&ctx, &sess, &kStorageUuid, TEEC_LOGIN_USER, nullptr, nullptr, &ans.origin);
  if (ans.result != TEEC_SUCCESS) {
    TEEC_FinalizeContext(&ctx);
    return ans;
  }
  Bytes in0 = p0;
  TEEC_Operation op;
  memset(&op, 0, sizeof op);
  op.paramTypes = types;
  set_ref(op.params[0], &in0);
  set_ref(op.params[1], p1);
  set_ref(op.params[2], p2);
  ans.result = TEEC_InvokeCommand(&sess, command, &op, &ans.origin);
  ans.status = op.params[3].value.a;
  TEEC_CloseSession(&sess);
  TEEC_FinalizeContext(&ctx);
  return ans;
}
