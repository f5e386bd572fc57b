# The storage TA for the OP-TEE TA development kit (see Makefile): its own
# sources (sources.mk) and crypto_engine's SM2 and SM3 modules, which it
# uses for the held keys and the record names. algorithms/ is a link to
# ../ta/algorithms, so the kit builds those modules inside this TA's tree
# and output folder; their groups and include directories come from
# crypto_engine's one list, ../ta/sources.mk (its paths, relative to ta/,
# are the same here).
include $(sub-dir)/sources.mk
include $(sub-dir)/../ta/sources.mk

# The command interface (also read by the kit's user_ta_header.c through
# user_ta_header_defines.h) and the modules' folders.
global-incdirs-y += include
global-incdirs-y += $(crypto_engine_algorithm_incdirs)

# The same freestanding subset of C++20 as crypto_engine.
storage_ta_cxxflags := -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics

srcs-y += $(storage_ta_srcs)
srcs-y += $(crypto_engine_sm2_arith_srcs)
srcs-y += $(crypto_engine_sm2_srcs)
srcs-y += $(crypto_engine_sm3_srcs)
cxxflags-y += $(storage_ta_cxxflags)
