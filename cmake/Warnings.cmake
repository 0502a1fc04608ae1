# Compiler warnings for the project's own sources on the framework's side (processor/, editor/ and the
# plug-in tests). Targets there also compile JUCE's module sources, which keep their own flags: the
# warnings go on the listed source files only, and JUCE's module headers are read as system headers.

# vantor_own_warnings(<target> <sources...>)
function(vantor_own_warnings target)
  get_target_property(flags vantor_warnings INTERFACE_COMPILE_OPTIONS)
  list(APPEND flags -Wnon-virtual-dtor -Woverloaded-virtual)
  get_target_property(modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
  target_include_directories(${target} SYSTEM PRIVATE "${modules}")
endfunction()
