# crypto_engine for the OP-TEE TA development kit (see Makefile): the frame
# and the command handlers here, the algorithm modules in algorithms/. The
# sources are listed once, in sources.mk.
include $(sub-dir)/sources.mk

# The command interface, which the kit's user_ta_header.c also includes
# (through user_ta_header_defines.h), and the modules' folders. This folder
# is not listed: the frame finds its own headers beside it (a quoted include
# looks in the including file's folder first), and where the modules are
# built with only these folders (teesim's build, scripts/check-ta-kit) one
# that includes a frame header fails to build.
global-incdirs-y += include
global-incdirs-y += $(crypto_engine_algorithm_incdirs)

# The instance flags of the form chosen (Makefile): a global folder, so that
# the kit's user_ta_header.c, which builds the TA header and property table
# from user_ta_header_defines.h, finds the same crypto_engine_instance.h.
ifeq ($(CFG_CRYPTO_ENGINE_SHARED_INSTANCE),y)
global-incdirs-y += instance/shared
else
global-incdirs-y += instance/single_session
endif

# The TA code keeps to a freestanding subset of C++20 and needs nothing of
# the C++ runtime: no exception tables, no type information, no guards
# around function-local statics.
crypto_engine_cxxflags := -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics

srcs-y += $(crypto_engine_frame_srcs)
cxxflags-y += $(crypto_engine_cxxflags)
subdirs-y += algorithms
