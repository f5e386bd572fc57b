// A second program for the isolation tests: runs one library call named on
// its command line and prints its result as 0x%08x (and, for fetch, the
// content as text on a second line).
//   storage_peer store|update ID TEXT | fetch ID | delete ID | sign ID
//                | keygen ID | list -
// list prints, after its result, a line "KIND ID" for each record (KIND 1
// an object, 2 a held key), sorted.
// "storage_peer hold -" calls nothing and waits until it is killed: a live
// process of this program for another to pose as.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <unistd.h>

#include "vorlu_tee_client.h"

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  const char *op = argv[1];
  const auto *id = reinterpret_cast<const unsigned char *>(argv[2]);
  const char *text = argc > 3 ? argv[3] : "";
  VORLU_TEE_DATA data{reinterpret_cast<uint8_t *>(const_cast<char *>(text)), static_cast<uint32_t>(strlen(text))};
  VT_Result res;
  if (strcmp(op, "hold") == 0) {
    for (;;) pause();
  }
  if (strcmp(op, "store") == 0) {
    res = vorlu_tee_sos_store(id, data);
  } else if (strcmp(op, "update") == 0) {
    res = vorlu_tee_sos_update(id, data);
  } else if (strcmp(op, "delete") == 0) {
    res = vorlu_tee_sos_delete(id);
  } else if (strcmp(op, "fetch") == 0) {
    VORLU_TEE_DATA out{nullptr, 0};
    res = vorlu_tee_sos_fetch(id, &out);
    printf("0x%08x\n", res);
    if (res == 0) printf("%.*s\n", static_cast<int>(out.dsize), reinterpret_cast<char *>(out.dptr));
    free(out.dptr);
    return 0;
  } else if (strcmp(op, "keygen") == 0) {
    uint8_t pub[64];
    res = vorlu_tee_km_sm2_keygen(id, pub);
  } else if (strcmp(op, "list") == 0) {
    VORLU_TEE_DATA list{nullptr, 0};
    res = vorlu_tee_storage_list(&list);
    std::set<std::string> lines;
    for (uint32_t at = 0; at + 2 <= list.dsize && at + 2 + list.dptr[at + 1] <= list.dsize; at += 2 + list.dptr[at + 1])
      lines.insert(std::to_string(list.dptr[at]) + " " +
                   std::string(reinterpret_cast<char *>(list.dptr) + at + 2, list.dptr[at + 1]));
    free(list.dptr);
    printf("0x%08x\n", res);
    for (const std::string &line : lines) printf("%s\n", line.c_str());
    return 0;
  } else if (strcmp(op, "sign") == 0) {
    uint8_t msg[4] = {1, 2, 3, 4};
    uint8_t sig[64];
    res = vorlu_tee_km_sm2_sign(id, VORLU_TEE_DATA{msg, sizeof msg}, sig);
  } else {
    return 2;
  }
  printf("0x%08x\n", res);
  return 0;
}
