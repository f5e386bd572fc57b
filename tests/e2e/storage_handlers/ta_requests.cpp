// The requests of ta_fixture.h, as every storage TA takes them: the
// parameters set from the request's own buffers, sent through
// TA_InvokeCommandEntryPoint with the current client's fingerprint.
#include "ta_fixture.h"

TEE_Result Request::send(uint32_t command) {
  const Bytes *bufs[3] = {&p0, &p1, &p2};
  for (int i = 0; i < 3; ++i) {
    const uint32_t t = TEE_PARAM_TYPE_GET(types, i);
    if (t >= TEE_PARAM_TYPE_MEMREF_INPUT) {
      params[i].memref.buffer = bufs[i]->empty() ? nullptr : const_cast<uint8_t *>(bufs[i]->data());
      params[i].memref.size = static_cast<uint32_t>(bufs[i]->size());
    }
  }
  params[3].value.a = 0xdeadbeef;
  res = TA_InvokeCommandEntryPoint(nullptr, command, types, params);
  return res;
}

TEE_Result StorageTa::store(const std::string &id, const Bytes &content, uint32_t type, uint32_t perm) {
  Request r;
  r.types = kTypesStore;
  r.p0 = attr_record(type, perm, auth_, id);
  r.p1 = content;
  return r.send(1);
}

Request StorageTa::fetch(const std::string &id, size_t buf_size) {
  Request r;
  r.types = kTypesRead;
  r.p0 = id_record(auth_, id);
  r.p1.assign(buf_size, 0);
  r.send(3);
  return r;
}

Request StorageTa::read_info(const std::string &id) {
  Request r;
  r.types = kTypesRead;
  r.p0 = id_record(auth_, id);
  r.p1.assign(12, 0);
  r.send(4);
  return r;
}

TEE_Result StorageTa::remove(const std::string &id) {
  Request r;
  r.types = kTypesDelete;
  r.p0 = id_record(auth_, id);
  return r.send(2);
}

TEE_Result StorageTa::keygen(const std::string &id, Bytes *pub) {
  Request r;
  r.types = kTypesRead;
  r.p0 = id_record(auth_, id);
  r.p1.assign(64, 0);
  r.send(10);
  *pub = r.p1;
  return r.res;
}

Request StorageTa::sign(const std::string &id, const Bytes &msg) {
  Request r;
  r.types = kTypesSign;
  r.p0 = id_record(auth_, id);
  r.p1 = msg;
  r.p2.assign(64, 0);
  r.send(11);
  return r;
}

Request StorageTa::verify(const std::string &id, const Bytes &msg, const Bytes &sig) {
  Request r;
  r.types = kTypesVerify;
  r.p0 = id_record(auth_, id);
  r.p1 = msg;
  r.p2 = sig;
  r.send(12);
  return r;
}
