# Compiler warnings for the editor's own sources and for its tests. The JUCE modules are read as system
# headers by these files only, so the warnings speak of the project's code while JUCE's stay quiet.

# vantor_editor_warnings(<source files...>): the warnings on these files, for the targets of the calling
# directory that compile them.
function(vantor_editor_warnings)
  set(warnings
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual
    -isystem${JUCE_MODULES_DIR})
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${warnings}")
endfunction()
