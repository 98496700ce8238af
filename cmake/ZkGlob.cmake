# zk_autogen_on_sources(<target>): automoc does not notice a header that a re-glob of the folder
# adds, so when the target's source list changes, its autogen step is made to run again.
function(zk_autogen_on_sources target)
  get_target_property(srcs ${target} SOURCES)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${srcs}")
    file(WRITE ${list_file} "${srcs}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
