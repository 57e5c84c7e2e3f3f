# The edit loop: a Debug build may serve web/ from the checkout, read at each page, so that a
# page edit needs only a reload. A build that could be shipped never does: it must carry its
# pages, since the checkout is not there on a user's computer.
#
# tavlinor_web_from_disk_problem(<enabled> <build type> <out>) sets <out> to why the setting cannot be
# had in that build, empty when it can (or is off).
function(tavlinor_web_from_disk_problem enabled build_type out)
  set(problem "")
  string(TOLOWER "${build_type}" type)
  if(enabled AND NOT type STREQUAL "debug")
    set(problem "serves the pages from this checkout and is for a Debug build only (-DCMAKE_BUILD_TYPE=Debug), never one that is shipped; this build is ${build_type}")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
