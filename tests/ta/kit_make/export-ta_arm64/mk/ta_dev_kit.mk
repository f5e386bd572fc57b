# Stands in for an exported TA kit's mk/ta_dev_kit.mk (scripts/check-ta-kit):
# reads the kit's configuration as the kit does, then, instead of building,
# prints what of the TA's Makefile reaches the compiler, one line each:
#   trace-level|<CFG_TEE_TA_LOG_LEVEL, which the kit passes as -DTRACE_LEVEL>
#   cflags|<the platform's C flags less CFLAGS_REMOVE>
#   cxxflags|<the platform's C++ flags less CXXFLAGS_REMOVE>
include $(TA_DEV_KIT_DIR)/mk/conf.mk

.PHONY: settings
settings:
	@echo 'trace-level|$(CFG_TEE_TA_LOG_LEVEL)'
	@echo 'cflags|$(filter-out $(CFLAGS_REMOVE),$($(sm)-platform-cflags))'
	@echo 'cxxflags|$(filter-out $(CXXFLAGS_REMOVE),$($(sm)-platform-cxxflags))'
