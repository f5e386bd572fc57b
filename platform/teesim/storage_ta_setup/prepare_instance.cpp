// What teesim prepares before the storage TA's instance is created
// (teesim_prepare_instance of teesim_ta_core.h): its limits from the
// daemon's environment, then the import of the earlier store, which writes
// through the TA's own record functions.
#include "earlier_store.h"
#include "limits_from_environment.h"
#include "teesim_ta_core.h"

extern "C" void teesim_prepare_instance(void) {
  set_limits_from_environment();
  import_earlier_store();
}
