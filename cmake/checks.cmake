# Builds that check the code rather than ship it: the host and its tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the fuzz targets of tests/fuzz. Both are off by default,
# so the program and its Windows twin build as before.
option(TAVLINOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVLINOR_FUZZ "Build the fuzz targets of tests/fuzz (sanitizers and coverage on)" OFF)

if(TAVLINOR_SANITIZE OR TAVLINOR_FUZZ)
  if(WIN32)
    message(FATAL_ERROR "The sanitizer and fuzz builds are for Linux only")
  endif()
  # Any finding ends the process, so a test or a fuzz run cannot pass over it. -O1 (after the
  # build type's -O2, so it wins) is the usual level under the sanitizers and compiles a third
  # faster, which the test run's time needs.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g -O1)
  # At -O1 with the sanitizers, GCC 12 warns of std::regex's own state copies as maybe
  # uninitialized; the Release build keeps the warning for our code.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TAVLINOR_FUZZ)
  # GCC's block tracing and comparison tracing feed libFuzzer's engine (see tests/fuzz/README.md).
  add_compile_options(-fsanitize-coverage=trace-pc,trace-cmp)
  add_subdirectory("${CMAKE_SOURCE_DIR}/tests/fuzz" "${CMAKE_BINARY_DIR}/fuzz")
endif()
