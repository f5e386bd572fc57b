# Compares the symbols that libvorlu_tee.so.0 defines with the library's
# public functions. Run with -DNM=<nm> -DLIBRARY=<path of libvorlu_tee.so.0>.
set(expected
  # transport and random bytes
  init_tee_session terminate_tee_session invoke_inited_tee_command invoke_tee_command
  print_vorlu_tee_data vorlu_tee_algo_random
  # caller fingerprint
  check_app_sign get_current_app_path get_finger_sm3_digst
  # SM2
  vorlu_tee_algo_sm2_keygen vorlu_tee_algo_sm2_sign vorlu_tee_algo_sm2_verify
  vorlu_tee_algo_sm2_encrypt vorlu_tee_algo_sm2_decrypt
  # SM2 with an identifier, over a digest, over messages of any length
  vorlu_tee_algo_sm2_sign_with_id vorlu_tee_algo_sm2_verify_with_id vorlu_tee_algo_sm2_sign_digest
  vorlu_tee_algo_sm2_verify_digest vorlu_tee_algo_sm2_digest vorlu_tee_algo_sm2_sign_message
  vorlu_tee_algo_sm2_verify_message
  # streams
  vorlu_tee_algo_sm3_init vorlu_tee_algo_sm3_update vorlu_tee_algo_sm3_finalize vorlu_tee_algo_sm3_abort
  vorlu_tee_algo_sm4_init vorlu_tee_algo_sm4_update vorlu_tee_algo_sm4_abort
  # secure objects and held keys
  vorlu_tee_sos_store vorlu_tee_sos_fetch vorlu_tee_sos_update vorlu_tee_sos_delete
  vorlu_tee_km_sm2_keygen vorlu_tee_km_sm2_sign vorlu_tee_km_sm2_verify
  vorlu_tee_km_sm2_sign_with_id vorlu_tee_km_sm2_verify_with_id vorlu_tee_km_sm2_sign_digest
  vorlu_tee_km_sm2_verify_digest vorlu_tee_km_sm2_pubkey vorlu_tee_km_delete vorlu_tee_storage_list
  # result codes
  vorlu_tee_result_name vorlu_tee_strerror)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^@ ]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT expected)
list(SORT actual)
if(NOT actual STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "exported functions differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
list(LENGTH actual n)
message(STATUS "${n} exported functions, as expected")
