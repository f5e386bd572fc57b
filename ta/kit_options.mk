# The build variables of a TA built with the OP-TEE TA kit, for production
# builds; a TA's Makefile includes this before the kit's ta_dev_kit.mk.
#
#   VORLU_TA_TRACE_LEVEL=N  the trace lines compiled in: 1 errors, 2 and
#                           information, 3 and debug, 4 and flow (default 4;
#                           0 none). Every line costs console output on a
#                           board: 1 or 2 for production.
#   VORLU_TA_DEBUG_INFO=n   a release build, without debug information
#                           (the kit's flags carry its OS build's -g).
#   TA_SIGN_KEY=FILE        the kit's own: the private key (PEM) the TA is
#                           signed with; by default the kit's development
#                           key, keys/default_ta.pem, which every OP-TEE
#                           source tree holds. The board's OP-TEE must have
#                           been built with the matching public key.

VORLU_TA_TRACE_LEVEL ?= 4
ifeq ($(filter 0 1 2 3 4,$(VORLU_TA_TRACE_LEVEL)),)
$(error VORLU_TA_TRACE_LEVEL must be 0 to 4, not '$(VORLU_TA_TRACE_LEVEL)')
endif
# The kit's conf.mk, read after this file, assigns its OS build's level to
# CFG_TEE_TA_LOG_LEVEL (which becomes -DTRACE_LEVEL); override keeps the
# TA's own.
override CFG_TEE_TA_LOG_LEVEL := $(VORLU_TA_TRACE_LEVEL)

VORLU_TA_DEBUG_INFO ?= y
ifeq ($(filter y n,$(VORLU_TA_DEBUG_INFO)),)
$(error VORLU_TA_DEBUG_INFO must be y or n, not '$(VORLU_TA_DEBUG_INFO)')
endif
ifeq ($(VORLU_TA_DEBUG_INFO),n)
# The kit filters these out of every compilation's flags.
vorlu-ta-debug-info-flags := -g -g1 -g2 -g3 -ggdb -ggdb1 -ggdb2 -ggdb3 -gdwarf -gdwarf-2 -gdwarf-3 -gdwarf-4 -gdwarf-5
CFLAGS_REMOVE += $(vorlu-ta-debug-info-flags)
CXXFLAGS_REMOVE += $(vorlu-ta-debug-info-flags)
endif
