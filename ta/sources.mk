# The sources of crypto_engine: the one list every build of the TA reads.
#   - the OP-TEE TA kit: ta/sub.mk includes this file, ta/sub.mk and
#     ta/algorithms/sub.mk give the groups to srcs-y (scripts/check-ta-kit
#     walks those sub.mk files as the kit does);
#   - CMake: cmake/CryptoEngineSources.cmake reads it for ta/CMakeLists.txt
#     and for the tests and benchmarks that build the modules again in
#     another form (32-bit limbs, invariant checks, the secret check).
# One "group += path" a line and nothing else, so that both read it without
# evaluating make; every path is relative to ta/.

# The frame and the command handlers: the only code that reads TEE
# parameters.
crypto_engine_frame_srcs += crypto_engine.cpp
crypto_engine_frame_srcs += command_status.cpp
crypto_engine_frame_srcs += random_handler.cpp
crypto_engine_frame_srcs += sm2_handlers.cpp
crypto_engine_frame_srcs += sm2_identifier_handlers.cpp
crypto_engine_frame_srcs += sm2_glue.cpp
crypto_engine_frame_srcs += sm3_handlers.cpp
crypto_engine_frame_srcs += digest_sm3.cpp
crypto_engine_frame_srcs += sm4_handlers.cpp
crypto_engine_frame_srcs += cipher_sm4.cpp

# SM2's field and scalar arithmetic and the inversion under both.
crypto_engine_sm2_arith_srcs += algorithms/sm2/arith/sm2_fe.cpp
crypto_engine_sm2_arith_srcs += algorithms/sm2/arith/sm2_scalar.cpp
crypto_engine_sm2_arith_srcs += algorithms/sm2/arith/sm2_modinv.cpp

# SM2's points, multiplications, curve and the signature and encryption
# schemes.
crypto_engine_sm2_srcs += algorithms/sm2/sm2_point.cpp
crypto_engine_sm2_srcs += algorithms/sm2/sm2_base_table.cpp
crypto_engine_sm2_srcs += algorithms/sm2/sm2_mul.cpp
crypto_engine_sm2_srcs += algorithms/sm2/sm2_curve.cpp
crypto_engine_sm2_srcs += algorithms/sm2/sm2_sign.cpp
crypto_engine_sm2_srcs += algorithms/sm2/sm2_encrypt.cpp

crypto_engine_sm3_srcs += algorithms/sm3/sm3.cpp

crypto_engine_sm4_srcs += algorithms/sm4/sm4.cpp
crypto_engine_sm4_srcs += algorithms/sm4/sm4_sliced.cpp
crypto_engine_sm4_srcs += algorithms/sm4/sm4_serial.cpp
crypto_engine_sm4_srcs += algorithms/sm4/sm4_pkcs7.cpp

# The SIMD form of sm4_serial.h for each processor family that has one.
crypto_engine_sm4_aarch64_srcs += algorithms/sm4/sm4_vperm_neon.cpp
crypto_engine_sm4_x86_64_srcs += algorithms/sm4/sm4_vperm_x86.cpp

# The algorithm modules' folders, where their headers are found; the frame
# sees them too, the modules see nothing of the frame's.
crypto_engine_algorithm_incdirs += algorithms
crypto_engine_algorithm_incdirs += algorithms/sm2
crypto_engine_algorithm_incdirs += algorithms/sm2/arith
crypto_engine_algorithm_incdirs += algorithms/sm3
crypto_engine_algorithm_incdirs += algorithms/sm4
