# Stands in for an exported TA kit's mk/conf.mk (scripts/check-ta-kit): the
# OS build's settings as the kit writes them, plain assignments read after
# the TA's Makefile; here those of an OS built with debug information and
# trace level 3.
sm := ta_arm64
ta_arm64-platform-cflags := -Os -g3 -fpic -mstrict-align
ta_arm64-platform-cxxflags := -fpic -Os -g3
CFG_TEE_TA_LOG_LEVEL := 3
