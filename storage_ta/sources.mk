# The sources of the storage TA: the one list every build of it reads.
#   - the OP-TEE TA kit: sub.mk includes this file and gives the groups to
#     srcs-y (scripts/check-ta-kit walks sub.mk as the kit does);
#   - CMake: storage_ta/CMakeLists.txt reads it for teesim's build.
# One "group += path" a line and nothing else, so that both read it without
# evaluating make; every path is relative to storage_ta/.

# The frame, the command handlers and the records in trusted storage.
storage_ta_srcs += storage_ta.cpp
storage_ta_srcs += request_fields.cpp
storage_ta_srcs += record_owner.cpp
storage_ta_srcs += record_store.cpp
storage_ta_srcs += owner_room.cpp
storage_ta_srcs += object_commands.cpp
storage_ta_srcs += key_commands.cpp
storage_ta_srcs += list_command.cpp
