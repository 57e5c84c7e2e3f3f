# Writes one carried file of web/, or the screens of web/screens/ joined into one text, as a C++
# source that holds its bytes, so the executable reads nothing from disk at run time and an
# edit of one page file recompiles one small source. Run as
#   cmake -DOUT=<source> -DID=<identifier> -DSITE_URL=<address> -DFILE=<path> -P embed.cmake
#   cmake -DOUT=<source> -DID=<identifier> -DSITE_URL=<address> -DJOIN=<folder> -DEXT=js|css -P embed.cmake
# The host's edit-loop reader (svc::Assets::read) joins and substitutes the same way.
cmake_policy(VERSION 3.25)

if(DEFINED FILE)
  get_filename_component(from "${FILE}" NAME)
  if(FILE MATCHES "\\.png$")
    file(READ "${FILE}" hex HEX)
    set(text_done TRUE)
  else()
    file(READ "${FILE}" text)
  endif()
else()
  # Every screen's file of this kind, in the order of their file names, each after a line
  # naming it: a new screen is a new file, named so that it sorts where it must run.
  set(from "screens/*.${EXT}")
  file(GLOB parts "${JOIN}/*.${EXT}")
  list(SORT parts)
  set(text "")
  foreach(path IN LISTS parts)
    get_filename_component(base "${path}" NAME)
    file(READ "${path}" part)
    if(EXT STREQUAL "css")
      string(APPEND text "/* ---- screens/${base} ---- */\n${part}\n")
    else()
      string(APPEND text "// ---- screens/${base} ----\n${part}\n")
    endif()
  endforeach()
endif()

if(NOT text_done)
  # The site address is a build setting; texts name it as @SITE_URL@. The bytes are read back
  # from a file because CMake strings cannot be turned into hexadecimal directly.
  string(REPLACE "@SITE_URL@" "${SITE_URL}" text "${text}")
  file(WRITE "${OUT}.tmp" "${text}")
  file(READ "${OUT}.tmp" hex HEX)
  file(REMOVE "${OUT}.tmp")
endif()

string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
# One string literal of \xHH escapes: each ends at the next backslash, so no escape runs into
# the byte after it. 64 bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(REPEAT "." 256 line)
string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")

file(WRITE "${OUT}" "// Generated from web/${from} by cmake/embed.cmake; do not edit.
#include <string_view>

namespace web {
extern const std::string_view ${ID};
const std::string_view ${ID}(
    \"${escaped}\",
    ${size});
}  // namespace web
")
