// Whether a TEE answers at all, and whether it has the storage TA: the
// library returns the same TEEC_ERROR_ITEM_NOT_FOUND for a missing object,
// for a TEE without the storage TA and for a machine without a TEE (no
// device, no teesim daemon). Only the origin of the error tells them apart,
// which the library does not return; asking the TEE Client API does.
#pragma once

// True when TEEC_InitializeContext of the default TEE succeeds (the context
// is finalized again at once).
bool tee_reachable();

// False when the TEE answers a session to the storage TA's UUID with
// TEEC_ERROR_ITEM_NOT_FOUND from the TEE itself (no such TA), true for any
// other answer (an opened session is closed again at once). Assumes the TEE
// is reachable.
bool storage_ta_present();

// The message for a request that found no TEE at all.
extern const char kNoTeeReachable[];
// The message for a storage request to a TEE without the storage TA.
extern const char kNoStorageTa[];
