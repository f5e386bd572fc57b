# cmake -DFROM=<dir> -DTO=<dir> -P LinkTaBinaries.cmake
#   Links every TA binary (<uuid>.ta) of FROM into TO, but for those that TO
#   holds as files of its own: a directory that holds some TAs in another
#   form then serves every TA of the build.
file(MAKE_DIRECTORY ${TO})
file(GLOB tas RELATIVE ${FROM} ${FROM}/*.ta)
foreach(ta IN LISTS tas)
  if(NOT EXISTS ${TO}/${ta} OR IS_SYMLINK ${TO}/${ta})
    file(CREATE_LINK ${FROM}/${ta} ${TO}/${ta} SYMBOLIC)
  endif()
endforeach()
