# The OP-TEE TA kit's walk of a TA's sub.mk files, for scripts/check-ta-kit:
#   make -s -C <ta folder> -f <this file>
# prints what the kit would build, one line each:
#   source|<path>|<its folder's incdirs-y>|<its folder's cxxflags-y>
#   global-incdirs|<every global-incdirs-y of the walk>
# with every path relative to the TA's folder. As the kit does it: the walk
# starts at the TA's folder, a sub.mk's srcs-y, subdirs-y, incdirs-y and
# global-incdirs-y are relative to its own folder (sub-dir while it is read),
# its subdirs-y are entered after its own sources, and the per-folder
# variables are emptied before the next folder. Global include directories
# apply to every source, whichever folder declared them.

walk-global-incdirs :=

define walk-folder
sub-dir := $1
include $1/sub.mk
walk-subdirs-$1 := $$(addprefix $1/,$$(subdirs-y))
walk-global-incdirs += $$(addprefix $1/,$$(global-incdirs-y))
$$(foreach s,$$(srcs-y),$$(info source|$$(patsubst ./%,%,$1/$$(s))|$$(patsubst ./%,%,$$(addprefix $1/,$$(incdirs-y)))|$$(cxxflags-y)))
srcs-y :=
subdirs-y :=
incdirs-y :=
global-incdirs-y :=
cxxflags-y :=
$$(foreach d,$$(walk-subdirs-$1),$$(eval $$(call walk-folder,$$(d))))
endef

$(eval $(call walk-folder,.))
$(info global-incdirs|$(patsubst ./%,%,$(walk-global-incdirs)))

.PHONY: walk
walk:
	@:
