# Which builds may serve web/ from the checkout. Run as: cmake -P tests/cmake/web_from_disk.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/web_from_disk.cmake")

# Each entry: setting,build type=expected, where expected is ok or refused.
set(cases
  "OFF,Release=ok"
  "OFF,Debug=ok"
  "ON,Debug=ok"
  "ON,debug=ok"
  "ON,Release=refused"
  "ON,RelWithDebInfo=refused"
  "ON,MinSizeRel=refused"
  "ON,=refused")
set(failures 0)
foreach(entry IN LISTS cases)
  string(REGEX MATCH "^([^,]*),([^=]*)=(.*)$" _ "${entry}")
  set(on "${CMAKE_MATCH_1}")
  set(type "${CMAKE_MATCH_2}")
  set(want "${CMAKE_MATCH_3}")
  tavlinor_web_from_disk_problem("${on}" "${type}" problem)
  if(problem STREQUAL "")
    set(got ok)
  else()
    set(got refused)
  endif()
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${on} in ${type}: ${got}, expected ${want} (${problem})")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} edit-loop case(s) wrong")
endif()
