# The maker's site address, a build setting. The site channel fetches only over https and the
# address is written into the program's texts and C++ source, so a build is refused early for an
# address that could never bring news (plain http, no host) or that would break out of a string.
#
# tavlinor_site_url_problem(<url> <out>) sets <out> to what is wrong with <url>, empty when
# nothing is. The address is a scheme and a host, with an optional port and path, without a
# final "/" (the program adds its own paths after it).
function(tavlinor_site_url_problem url out)
  set(problem "")
  if(NOT url MATCHES "^https://")
    set(problem "must start with https:// (the program fetches its news only over https)")
  elseif(NOT url MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~%/-]*)?$")
    set(problem "must be https://host[:port][/path], letters, digits and . - _ ~ % / only")
  elseif(url MATCHES "/$")
    set(problem "must not end in /")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
