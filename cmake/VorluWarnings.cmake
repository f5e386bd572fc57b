# Warnings every target of the project is built with.
add_compile_options(-Wall -Wextra)

# TA code (crypto_engine, the storage TA) is also held to the warnings the
# OP-TEE TA kit compiles a TA with, listed once in ta/kit_warnings.
file(STRINGS ${PROJECT_SOURCE_DIR}/ta/kit_warnings VORLU_TA_KIT_WARNINGS REGEX "^-")
