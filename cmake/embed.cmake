# Writes the page texts and images of web/ into a C++ source, so the executable carries them
# and reads nothing from disk at run time. Run as: cmake -DOUT=... -DSRC=... -DSITE_URL=... -P embed.cmake
cmake_policy(VERSION 3.25)
set(assets
  mainPage  main.html
  kitPage   kit.html
  overlays  overlays.html
  sig       sig.html
  baseCss   base.css
  baseJs    base.js
  mainCss   main.css
  appJs     app.js
  core      core.js
  sheet     sheet.js
  stats     stats.js
  emblem    emblem.png
  logo      logo.png)

set(cpp "// Generated from web/ by cmake/embed.cmake; do not edit.\n#include \"web_assets.h\"\n\nnamespace web {\n")
set(hdr "// Generated from web/ by cmake/embed.cmake; do not edit.\n#pragma once\n#include <string_view>\n\nnamespace web {\n")
list(LENGTH assets n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET assets ${i} name)
  list(GET assets ${j} file)
  set(path "${SRC}/${file}")
  if(file MATCHES "\\.png$")
    file(READ "${path}" hex HEX)
  else()
    # The site address is a build setting; texts name it as @SITE_URL@.
    file(READ "${path}" text)
    string(REPLACE "@SITE_URL@" "${SITE_URL}" text "${text}")
    file(WRITE "${OUT}.tmp" "${text}")
    file(READ "${OUT}.tmp" hex HEX)
  endif()
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND cpp "static const unsigned char ${name}Bytes[${size} + 1] = {${bytes}0};\n")
  string(APPEND cpp "extern const std::string_view ${name}(reinterpret_cast<const char*>(${name}Bytes), ${size});\n")
  string(APPEND hdr "extern const std::string_view ${name};\n")
endforeach()
# The screens' own rules: every web/screens/*.css, joined in the order of their file names into
# the main page's style sheet after the theme.
file(GLOB screen_css "${SRC}/screens/*.css")
list(SORT screen_css)
set(screensCss "")
foreach(path IN LISTS screen_css)
  get_filename_component(base "${path}" NAME)
  file(READ "${path}" text)
  string(APPEND screensCss "/* ---- screens/${base} ---- */\n${text}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${screensCss}")
file(READ "${OUT}.tmp" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(APPEND cpp "static const unsigned char screensCssBytes[${size} + 1] = {${bytes}0};\n")
string(APPEND cpp "extern const std::string_view screensCss(reinterpret_cast<const char*>(screensCssBytes), ${size});\n")
string(APPEND hdr "extern const std::string_view screensCss;\n")

# The screens: every web/screens/*.js, joined in the order of their file names into one script
# that the main page carries after its own (so a screen finds the controller's App ready).
# Adding a screen is adding its file there; name it so that it sorts where it must run.
file(GLOB screen_files "${SRC}/screens/*.js")
list(SORT screen_files)
set(screens "")
foreach(path IN LISTS screen_files)
  get_filename_component(base "${path}" NAME)
  file(READ "${path}" text)
  string(APPEND screens "// ---- screens/${base} ----\n${text}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${screens}")
file(READ "${OUT}.tmp" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(APPEND cpp "static const unsigned char screensBytes[${size} + 1] = {${bytes}0};\n")
string(APPEND cpp "extern const std::string_view screens(reinterpret_cast<const char*>(screensBytes), ${size});\n")
string(APPEND hdr "extern const std::string_view screens;\n")

string(APPEND cpp "}  // namespace web\n")
string(APPEND hdr "}  // namespace web\n")
file(REMOVE "${OUT}.tmp")
file(WRITE "${OUT}.cpp" "${cpp}")
file(WRITE "${OUT}.h" "${hdr}")
