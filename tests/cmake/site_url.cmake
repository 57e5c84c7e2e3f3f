# Which site addresses a build accepts. Run as: cmake -P tests/build/site_url.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/site.cmake")

# Each entry: address=expected, where expected is ok or refused.
set(cases
  "https://halvesk.org=ok"
  "https://sub.example.org:8443/apps=ok"
  "https://127.0.0.1:9=ok"
  "http://halvesk.org=refused"
  "halvesk.org=refused"
  "HTTPS://halvesk.org=refused"
  "https://=refused"
  "https://halvesk.org/=refused"
  "https://halvesk.org/a b=refused"
  "https://halvesk.org\"x=refused"
  "https://-bad.org=refused")
set(failures 0)
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} url)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${entry}" ${from} -1 want)
  tavlinor_site_url_problem("${url}" problem)
  if(problem STREQUAL "")
    set(got ok)
  else()
    set(got refused)
  endif()
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${url}: ${got}, expected ${want} (${problem})")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} site address case(s) wrong")
endif()
