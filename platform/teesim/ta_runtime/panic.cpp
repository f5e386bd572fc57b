// TEE_Panic ends the TA process at once: no destructor, no TA entry point
// runs. The daemon sees the connection to the instance close and answers
// its sessions with TEE_ERROR_TARGET_DEAD.

#include <unistd.h>

#include "tee_ta_api.h"

#include "log_line.h"
#include "teesim_ta_core.h"

extern "C" void TEE_Panic(TEE_Result panicCode) {
  teesim_log_line("teesim: TA panicked with code 0x%x", panicCode);
  teesim_log_flush();  // with the lines of the command that panicked
  _exit(TEESIM_PANIC_EXIT_STATUS);
}
