# crypto_engine's algorithm modules for the OP-TEE TA kit: the groups of
# ../sources.mk, which ../sub.mk includes before the kit enters this folder.
# The kit takes srcs-y relative to this folder, the list's paths are
# relative to ta/.
crypto_engine_here = $(patsubst algorithms/%,%,$(1))

srcs-y += $(call crypto_engine_here,$(crypto_engine_sm2_arith_srcs))
srcs-y += $(call crypto_engine_here,$(crypto_engine_sm2_srcs))
srcs-y += $(call crypto_engine_here,$(crypto_engine_sm3_srcs))
srcs-y += $(call crypto_engine_here,$(crypto_engine_sm4_srcs))
# The kit builds for Arm only: NEON on AArch64 (the file is empty elsewhere);
# the x86-64 form is teesim's alone.
srcs-y += $(call crypto_engine_here,$(crypto_engine_sm4_aarch64_srcs))
cxxflags-y += $(crypto_engine_cxxflags)
