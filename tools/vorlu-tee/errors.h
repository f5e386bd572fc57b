// Names for the result codes the library returns, as the library gives them,
// so that a failure reads "TEEC_ERROR_BUSY (0xffff000d)" rather than a bare
// number.
#pragma once

#include <string>
#include <string_view>

#include "vorlu_tee_def.h"

// Which family of names to prefer where two share a value: crypto_engine
// calls go through the TEE Client API (TEEC_ERROR_*), the storage TA answers
// with TEE Internal Core API results (TEE_ERROR_*).
enum class ResultSource { crypto, storage };

// "NAME (0x%08x)" for a code the library names (vorlu_tee_result_name),
// "0x%08x (<vorlu_tee_strerror's text>)" for any other.
std::string describe_result(VT_Result result, ResultSource source);

// Throws ToolError "<what>: <described result>" when result is not 0 (for
// TEEC_ERROR_ITEM_NOT_FOUND with no TEE reachable, "<what>: " and
// kNoTeeReachable instead, as the code alone would read "missing object",
// and for it from a storage request to a TEE without the storage TA,
// kNoStorageTa); a
// VT_ERR_BAD_LENGTH or TEE_ERROR_EXCESS_DATA is followed by "; <length_rule>"
// when one is given, so the user learns the limit that was broken, and a
// storage request's TEEC_ERROR_NOT_SUPPORTED by "; the storage TA of this TEE
// predates this command".
void check_result(VT_Result result, std::string_view what, ResultSource source = ResultSource::crypto,
                  std::string_view length_rule = {});
