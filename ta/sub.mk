# Sources of crypto_engine for the OP-TEE TA development kit (see Makefile).
global-incdirs-y += include

# The frame and the command handlers.
srcs-y += crypto_engine.cpp
srcs-y += command_status.cpp
srcs-y += random_handler.cpp
srcs-y += sm2_handlers.cpp
srcs-y += sm2_glue.cpp
srcs-y += sm3_handlers.cpp
srcs-y += digest_sm3.cpp
srcs-y += sm4_handlers.cpp
srcs-y += cipher_sm4.cpp

# The algorithms.
srcs-y += sm2_fe.cpp
srcs-y += sm2_scalar.cpp
srcs-y += sm2_modinv.cpp
srcs-y += sm2_curve.cpp
srcs-y += sm2_sign.cpp
srcs-y += sm2_encrypt.cpp
srcs-y += sm2_point.cpp
srcs-y += sm2_base_table.cpp
srcs-y += sm2_mul.cpp
srcs-y += sm3.cpp
srcs-y += sm4.cpp
srcs-y += sm4_sliced.cpp
srcs-y += sm4_serial.cpp
# The kit builds for Arm only: NEON on AArch64 (empty elsewhere); the x86-64
# form is teesim's alone.
srcs-y += sm4_vperm_neon.cpp

# The TA code keeps to a freestanding subset of C++20 and needs nothing of
# the C++ runtime: no exception tables, no type information, no guards
# around function-local statics.
cxxflags-y += -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics
