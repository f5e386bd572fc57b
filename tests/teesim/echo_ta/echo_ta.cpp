// teesim's test TA: echoes parameters, uses the heap, panics, crashes,
// traces and leaks on request.

#include <string.h>

#include "tee_ta_api.h"

#include "echo_ta.h"

#ifndef ECHO_TA_CREATE_RESULT
#define ECHO_TA_CREATE_RESULT TEE_SUCCESS
#endif

namespace {

uint32_t commands_seen;

TEE_Result echo(uint32_t types, TEE_Param params[4]) {
  TEE_Result result = TEE_SUCCESS;
  for (int i = 0; i < 4; ++i) {
    uint32_t t = TEE_PARAM_TYPE_GET(types, i);
    TEE_Param &p = params[i];
    if (t == TEE_PARAM_TYPE_VALUE_INOUT) {
      p.value.a = ~p.value.a;
      p.value.b = ~p.value.b;
    } else if (t == TEE_PARAM_TYPE_MEMREF_INOUT) {
      uint8_t *b = static_cast<uint8_t *>(p.memref.buffer);
      for (uint32_t j = 0; b && j < p.memref.size; ++j) b[j] = static_cast<uint8_t>(~b[j]);
    } else if (t == TEE_PARAM_TYPE_VALUE_OUTPUT || t == TEE_PARAM_TYPE_MEMREF_OUTPUT) {
      uint32_t want = t == TEE_PARAM_TYPE_VALUE_OUTPUT ? TEE_PARAM_TYPE_VALUE_INPUT : TEE_PARAM_TYPE_MEMREF_INPUT;
      int src = i - 1;
      while (src >= 0 && TEE_PARAM_TYPE_GET(types, src) != want) --src;
      if (src < 0) continue;
      const TEE_Param &in = params[src];
      if (t == TEE_PARAM_TYPE_VALUE_OUTPUT) {
        p.value = in.value;
        continue;
      }
      uint32_t n = in.memref.size < p.memref.size ? in.memref.size : p.memref.size;
      if (n) TEE_MemMove(p.memref.buffer, in.memref.buffer, n);
      if (in.memref.size > p.memref.size) result = TEE_ERROR_SHORT_BUFFER;
      p.memref.size = in.memref.size;
    }
  }
  return result;
}

TEE_Result resize(TEE_Param params[4]) {
  TEE_Param &out = params[1];
  if (out.memref.buffer) TEE_MemFill(out.memref.buffer, ECHO_RESIZE_FILL, out.memref.size);
  bool short_buffer = params[0].value.a > out.memref.size;
  out.memref.size = params[0].value.a;
  return short_buffer ? TEE_ERROR_SHORT_BUFFER : TEE_SUCCESS;
}

TEE_Result heap(TEE_Param params[4]) {
  uint32_t size = params[0].value.a;
  uint8_t *block = static_cast<uint8_t *>(TEE_Malloc(size, TEE_MALLOC_FILL_ZERO));
  params[1].value.a = block != nullptr;
  params[1].value.b = 0;
  if (!block) return TEE_SUCCESS;
  uint32_t nonzero = 0;
  for (uint32_t i = 0; i < size; ++i) nonzero |= block[i];
  params[1].value.b = nonzero == 0;
  TEE_MemFill(block, 0xA5, size);
  TEE_Free(block);
  return TEE_SUCCESS;
}

TEE_Result property_string(TEE_PropSetHandle set, const char *name, TEE_Param &out) {
  size_t len = out.memref.size;
  TEE_Result r = TEE_GetPropertyAsString(set, name, static_cast<char *>(out.memref.buffer), &len);
  out.memref.size = len;
  return r;
}

TEE_Result client(TEE_Param params[4]) {
  TEE_Result r = TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.pid", &params[0].value.a);
  if (r == TEE_SUCCESS) r = TEE_GetPropertyAsU32(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.uid", &params[0].value.b);
  if (r == TEE_SUCCESS) r = property_string(TEE_PROPSET_CURRENT_CLIENT, "teesim.client.path", params[1]);
  if (r == TEE_SUCCESS) r = property_string(TEE_PROPSET_TEE_IMPLEMENTATION, "teesim.storage.dir", params[2]);
  return r;
}

TEE_Result identity(TEE_Param params[4]) {
  TEE_Identity id;
  TEE_Result r = TEE_GetPropertyAsIdentity(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", &id);
  if (r != TEE_SUCCESS) return r;
  if (params[1].memref.size < 16) return TEE_ERROR_SHORT_BUFFER;
  params[0].value.a = id.login;
  uint8_t *out = static_cast<uint8_t *>(params[1].memref.buffer);
  const uint32_t head[3] = {id.uuid.timeLow, id.uuid.timeMid, id.uuid.timeHiAndVersion};
  const int widths[3] = {4, 2, 2};
  size_t n = 0;
  for (int w = 0; w < 3; ++w)
    for (int i = widths[w] - 1; i >= 0; --i) out[n++] = static_cast<uint8_t>(head[w] >> (8 * i));
  TEE_MemMove(out + n, id.uuid.clockSeqAndNode, 8);
  params[1].memref.size = 16;
  return property_string(TEE_PROPSET_CURRENT_CLIENT, "gpd.client.identity", params[2]);
}

}  // namespace

extern "C" TEE_Result TA_CreateEntryPoint(void) {
  IMSG("echo TA created");
  return ECHO_TA_CREATE_RESULT;
}

extern "C" void TA_DestroyEntryPoint(void) { IMSG("echo TA destroyed"); }

extern "C" TEE_Result TA_OpenSessionEntryPoint(uint32_t paramTypes, TEE_Param params[4], void **sessionContext) {
  *sessionContext = nullptr;
  return echo(paramTypes, params);
}

extern "C" void TA_CloseSessionEntryPoint(void *sessionContext) { (void)sessionContext; }

extern "C" TEE_Result TA_InvokeCommandEntryPoint(void *sessionContext, uint32_t commandID, uint32_t paramTypes,
                                                 TEE_Param params[4]) {
  (void)sessionContext;
  ++commands_seen;
  switch (commandID) {
    case ECHO_CMD_ECHO: return echo(paramTypes, params);
    case ECHO_CMD_PROBE:
      params[1].value.a = params[0].memref.buffer == nullptr;
      params[1].value.b = params[0].memref.size;
      return TEE_SUCCESS;
    case ECHO_CMD_HEAP: return heap(params);
    case ECHO_CMD_PANIC: IMSG("panicking with 0x%x", params[0].value.a); TEE_Panic(params[0].value.a);
    case ECHO_CMD_CRASH: IMSG("crashing"); __builtin_trap();
    case ECHO_CMD_TRACE:
      EMSG("error line %d", 1);
      IMSG("info line %d", 2);
      DMSG("debug line %d\n", 3);
      FMSG("flow line %d", 4);
      EMSG_RAW("raw line %d", 5);
      return TEE_SUCCESS;
    case ECHO_CMD_LEAK:
      return TEE_Malloc(params[0].value.a, TEE_MALLOC_FILL_ZERO) ? TEE_SUCCESS : TEE_ERROR_OUT_OF_MEMORY;
    case ECHO_CMD_COUNT: params[0].value.a = commands_seen; return TEE_SUCCESS;
    case ECHO_CMD_CLIENT: return client(params);
    case ECHO_CMD_RESIZE: return resize(params);
    case ECHO_CMD_IDENTITY: return identity(params);
  }
  return TEE_ERROR_NOT_SUPPORTED;
}
