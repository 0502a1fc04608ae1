# Debian's JUCE with the project's fixes to it.
#
# The JUCE modules are Debian's (package juce-modules-source). Faults in them that the product must not
# ship are mended by the patches in patches/juce/, one fault a patch. At configure time the module
# source is copied into the build folder, the patches are applied to the copy in name order, and
# find_package(JUCE) reads a copy of Debian's package configuration that names the patched modules.
# The system's files are never changed. Configuring fails if a patch no longer applies.
#
# The copy is made again only when the patches or the patched files of Debian's JUCE change.

set(VANTOR_JUCE_PATCH_DIR "${CMAKE_SOURCE_DIR}/patches/juce" CACHE PATH
  "Patches applied to Debian's JUCE (another folder, e.g. an empty one, builds with fewer; for checking what a patch mends)")
set(VANTOR_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/juce-patched")

# Debian's JUCE package configuration (JUCEConfig.cmake), which names the module source folder.
function(vantor_find_debian_juce_config out_dir out_modules)
  file(GLOB candidates
    "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-*/JUCEConfig.cmake"
    "/usr/lib/cmake/JUCE-*/JUCEConfig.cmake"
    "/usr/share/cmake/JUCE-*/JUCEConfig.cmake")
  list(LENGTH candidates count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "Expected one JUCE package configuration from Debian's juce-modules-source, found "
                        "${count}: ${candidates}. Run scripts/setup.sh.")
  endif()
  get_filename_component(dir "${candidates}" DIRECTORY)
  file(STRINGS "${candidates}" modules_line REGEX "^set\\(JUCE_MODULES_DIR \"[^\"]+\"")
  string(REGEX REPLACE "^set\\(JUCE_MODULES_DIR \"([^\"]+)\".*" "\\1" modules "${modules_line}")
  if(NOT IS_DIRECTORY "${modules}/juce_core")
    message(FATAL_ERROR "JUCE's module source is not at '${modules}' (read from ${candidates})")
  endif()
  set(${out_dir} "${dir}" PARENT_SCOPE)
  set(${out_modules} "${modules}" PARENT_SCOPE)
endfunction()

# The files of the module source that a patch changes, relative to the modules folder.
function(vantor_juce_patch_targets patch out)
  set(paths "")
  file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
  foreach(target IN LISTS targets)
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*" "\\1" path "${target}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# A fingerprint of what the copy depends on: every patch and the Debian files they change.
function(vantor_juce_patch_fingerprint patches modules out)
  set(text "${modules}\n")
  foreach(patch IN LISTS patches)
    file(SHA256 "${patch}" hash)
    string(APPEND text "${patch} ${hash}\n")
    vantor_juce_patch_targets("${patch}" paths)
    foreach(path IN LISTS paths)
      if(EXISTS "${modules}/${path}")
        file(SHA256 "${modules}/${path}" hash)
      else()
        set(hash missing)
      endif()
      string(APPEND text "${path} ${hash}\n")
    endforeach()
  endforeach()
  string(SHA256 fingerprint "${text}")
  set(${out} "${fingerprint}" PARENT_SCOPE)
endfunction()

function(vantor_apply_juce_patch patch modules)
  find_program(VANTOR_PATCH_PROGRAM patch)
  if(NOT VANTOR_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is missing (Debian package patch); run scripts/setup.sh")
  endif()
  get_filename_component(name "${patch}" NAME)
  # A dry run first, so that a patch that no longer applies leaves no half-patched file behind.
  foreach(step --dry-run "")
    execute_process(
      COMMAND "${VANTOR_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch ${step}
              -d "${modules}" -i "${patch}"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "The JUCE patch ${name} no longer applies to Debian's JUCE (copied from the "
                          "modules named by the package configuration). Debian's package has probably "
                          "changed: update or drop the patch in patches/juce/.\n${output}")
    endif()
  endforeach()
  message(STATUS "JUCE patch applied: ${name}")
endfunction()

# Copies and patches the modules when needed, then points find_package(JUCE) at the copy.
function(vantor_use_patched_juce)
  vantor_find_debian_juce_config(config_dir modules)
  file(GLOB patches CONFIGURE_DEPENDS "${VANTOR_JUCE_PATCH_DIR}/*.patch")
  list(SORT patches)
  vantor_juce_patch_fingerprint("${patches}" "${modules}" fingerprint)
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

  set(patched_modules "${VANTOR_PATCHED_JUCE_DIR}/modules")
  set(patched_config "${VANTOR_PATCHED_JUCE_DIR}/cmake")
  set(stamp "${VANTOR_PATCHED_JUCE_DIR}/fingerprint")
  set(previous "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" previous)
  endif()

  if(NOT previous STREQUAL fingerprint OR NOT IS_DIRECTORY "${patched_modules}/juce_core")
    message(STATUS "Copying Debian's JUCE modules from ${modules} and applying patches/juce")
    set(touched_list "${VANTOR_PATCHED_JUCE_DIR}/patched-files")
    set(touched "")
    if(EXISTS "${touched_list}")
      file(STRINGS "${touched_list}" touched)
    endif()
    file(REMOVE_RECURSE "${VANTOR_PATCHED_JUCE_DIR}")
    file(MAKE_DIRECTORY "${VANTOR_PATCHED_JUCE_DIR}")
    file(COPY "${modules}/" DESTINATION "${patched_modules}")
    foreach(patch IN LISTS patches)
      vantor_apply_juce_patch("${patch}" "${patched_modules}")
      vantor_juce_patch_targets("${patch}" paths)
      list(APPEND touched ${paths})
    endforeach()
    # The copy keeps Debian's timestamps, which would let a file that a patch changed before, and no
    # longer does, look older than what was built from it: every file a patch changes, now or before,
    # gets a new time, so that what includes it is rebuilt.
    list(REMOVE_DUPLICATES touched)
    foreach(path IN LISTS touched)
      if(EXISTS "${patched_modules}/${path}")
        file(TOUCH "${patched_modules}/${path}")
      endif()
    endforeach()
    string(REPLACE ";" "\n" touched_text "${touched}")
    file(WRITE "${touched_list}" "${touched_text}\n")

    # Debian's package configuration, with the module folder replaced by the patched copy. Its other
    # files (module support, plug-in functions, juceaide) stay Debian's.
    file(COPY "${config_dir}/" DESTINATION "${patched_config}")
    file(READ "${config_dir}/JUCEConfig.cmake" config)
    string(REPLACE "${modules}" "${patched_modules}" config "${config}")
    file(WRITE "${patched_config}/JUCEConfig.cmake" "${config}")
    file(WRITE "${stamp}" "${fingerprint}")
  endif()

  set(JUCE_DIR "${patched_config}" CACHE PATH "JUCE package configuration: Debian's, patched by the project" FORCE)
endfunction()
