# Sanitizer and fuzzing builds.
#
#   -DVANTOR_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer (any undefined behaviour aborts)
#   -DVANTOR_SANITIZE=thread    ThreadSanitizer
#   -DVANTOR_FUZZ=ON            libFuzzer targets (clang only); every target is built with coverage
#                               instrumentation for them (-fsanitize=fuzzer-no-link)
#
# The flags go to every target of the project, the JUCE modules compiled into the plug-in's shared code
# included. The default (empty VANTOR_SANITIZE, VANTOR_FUZZ OFF) leaves the build untouched.

set(VANTOR_SANITIZE "" CACHE STRING "Sanitizer build: empty for none, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE VANTOR_SANITIZE PROPERTY STRINGS "" address thread)
option(VANTOR_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(VANTOR_SANITIZER_FLAGS "")

if(VANTOR_SANITIZE STREQUAL "address")
  list(APPEND VANTOR_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(VANTOR_SANITIZE STREQUAL "thread")
  list(APPEND VANTOR_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT VANTOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VANTOR_SANITIZE must be empty, address or thread (got '${VANTOR_SANITIZE}')")
endif()

if(VANTOR_SANITIZER_FLAGS)
  list(APPEND VANTOR_SANITIZER_FLAGS -fno-omit-frame-pointer -g)
endif()

if(VANTOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTOR_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  list(APPEND VANTOR_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
  if(NOT VANTOR_SANITIZE)
    # Fuzzing without a sanitizer finds only hard crashes; give it AddressSanitizer at least.
    list(APPEND VANTOR_SANITIZER_FLAGS -fsanitize=address -fno-omit-frame-pointer -g)
  endif()
endif()

if(VANTOR_SANITIZER_FLAGS)
  message(STATUS "VANTOR sanitizer flags: ${VANTOR_SANITIZER_FLAGS}")
  add_compile_options(${VANTOR_SANITIZER_FLAGS})
  add_link_options(${VANTOR_SANITIZER_FLAGS})
endif()

# vantor_sanitized_module(<target>)
# clang links the sanitizers' runtimes into executables only: a shared module built with the flags
# above leaves the runtimes' entry points (__asan_*, __ubsan_*, __tsan_*, the coverage hooks of
# fuzzer-no-link) undefined, and they resolve, when the module is loaded, from the executable that loads
# it, which must therefore be built the same way (the host tests are). JUCE links its plug-in modules
# with -Wl,--no-undefined, which refuses such a module; in a sanitizer build that option is taken off
# the given target. Without sanitizers this does nothing and the module keeps JUCE's check.
function(vantor_sanitized_module target)
  if(NOT VANTOR_SANITIZER_FLAGS)
    return()
  endif()
  get_target_property(options ${target} LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--no-undefined")
    set_property(TARGET ${target} PROPERTY LINK_OPTIONS "${options}")
  endif()
endfunction()
