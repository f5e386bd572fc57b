// Whether a TEE answers at all: the library returns the same
// TEEC_ERROR_ITEM_NOT_FOUND for a missing object and for a machine without a
// TEE (no device, no teesim daemon), and only asking the TEE Client API
// tells the two apart.
#pragma once

// True when TEEC_InitializeContext of the default TEE succeeds (the context
// is finalized again at once).
bool tee_reachable();

// The message for a request that found no TEE at all.
extern const char kNoTeeReachable[];
