// vorlu_tee_result_name and vorlu_tee_strerror against the headers that
// define the codes: every macro's value is named by the macro itself, and
// has a text of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vorlu_tee_client.h"

namespace {

struct Named {
  VT_Result value;
  const char *macro;
};
#define NAMED(m) \
  Named { m, #m }

// Every code of vorlu_tee_def.h and of the TEE Client API header.
const Named kMacros[] = {
    NAMED(VT_ERR_BAD_PARAM),
    NAMED(VT_ERR_BAD_LENGTH),
    NAMED(VT_ERR_KEY_MISMATCH),
    NAMED(VT_ERR_APP_DIGEST),
    NAMED(VT_ERR_APP_PATH),
    NAMED(VT_ERR_TA_STATUS),
    NAMED(VT_ERR_SM2_CIPHERTEXT_TOO_SHORT),
    NAMED(VT_ERR_SM4_BAD_PADDING),
    NAMED(TEEC_SUCCESS),
    NAMED(TEEC_ERROR_GENERIC),
    NAMED(TEEC_ERROR_ACCESS_DENIED),
    NAMED(TEEC_ERROR_CANCEL),
    NAMED(TEEC_ERROR_ACCESS_CONFLICT),
    NAMED(TEEC_ERROR_EXCESS_DATA),
    NAMED(TEEC_ERROR_BAD_FORMAT),
    NAMED(TEEC_ERROR_BAD_PARAMETERS),
    NAMED(TEEC_ERROR_BAD_STATE),
    NAMED(TEEC_ERROR_ITEM_NOT_FOUND),
    NAMED(TEEC_ERROR_NOT_IMPLEMENTED),
    NAMED(TEEC_ERROR_NOT_SUPPORTED),
    NAMED(TEEC_ERROR_NO_DATA),
    NAMED(TEEC_ERROR_OUT_OF_MEMORY),
    NAMED(TEEC_ERROR_BUSY),
    NAMED(TEEC_ERROR_COMMUNICATION),
    NAMED(TEEC_ERROR_SECURITY),
    NAMED(TEEC_ERROR_SHORT_BUFFER),
    NAMED(TEEC_ERROR_EXTERNAL_CANCEL),
    NAMED(TEEC_ERROR_TARGET_DEAD),
};

// Values the range texts are for, none of them a known code.
const VT_Result kUnknown[] = {2u,          0x12345678u, 0xFF030001u, 0xFF100004u,
                              0xF0000000u, 0xF0100005u, 0xFFFF0012u, 0xFFFFFFFFu};

TEST(ResultText, EveryMacroIsNamedByItself) {
  for (const Named &m : kMacros) EXPECT_STREQ(vorlu_tee_result_name(m.value), m.macro);
}

TEST(ResultText, EveryKnownCodeHasATextOfItsOwn) {
  std::set<std::string> range_texts;
  for (VT_Result v : kUnknown) range_texts.insert(vorlu_tee_strerror(v));
  for (const Named &m : kMacros) {
    const char *text = vorlu_tee_strerror(m.value);
    ASSERT_NE(text, nullptr) << m.macro;
    EXPECT_GT(std::string(text).size(), 5u) << m.macro;
    EXPECT_EQ(range_texts.count(text), 0u) << m.macro << ": " << text;
  }
  // The verdict of a failed verification has a text but no macro.
  EXPECT_EQ(vorlu_tee_result_name(1u), nullptr);
  EXPECT_EQ(range_texts.count(vorlu_tee_strerror(1u)), 0u);
}

TEST(ResultText, InternalCoreApiResultsAreNamedAsThere) {
  // The storage TA's results that the Client API does not define.
  const Named internal[] = {{0xF0100001u, "TEE_ERROR_CORRUPT_OBJECT"},
                            {0xF0100003u, "TEE_ERROR_STORAGE_NOT_AVAILABLE"},
                            {0xFFFF3041u, "TEE_ERROR_STORAGE_NO_SPACE"},
                            {0xFFFF3072u, "TEE_ERROR_SIGNATURE_INVALID"}};
  for (const Named &m : internal) EXPECT_STREQ(vorlu_tee_result_name(m.value), m.macro);
}

TEST(ResultText, UnknownValuesGetTheTextOfTheirRange) {
  for (VT_Result v : kUnknown) {
    EXPECT_EQ(vorlu_tee_result_name(v), nullptr) << std::hex << v;
    ASSERT_NE(vorlu_tee_strerror(v), nullptr);
  }
  // GlobalPlatform's range is told from the rest, where TAs and TEEs put
  // their own codes.
  for (VT_Result v : {0x12345678u, 0xFF030001u, 0xF0100005u})
    EXPECT_STREQ(vorlu_tee_strerror(2u), vorlu_tee_strerror(v)) << std::hex << v;
  EXPECT_STREQ(vorlu_tee_strerror(0xFFFF0012u), vorlu_tee_strerror(0xFFFFFFFFu));
  EXPECT_STRNE(vorlu_tee_strerror(2u), vorlu_tee_strerror(0xFFFF0012u));
}

}  // namespace
