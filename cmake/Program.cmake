# kivo_add_program(TARGET OUTPUT_NAME ENTRY src... CORE src... RESOURCES rc...
#                   [MANIFESTS template...] [ICONS ico...])
# ENTRY holds the program's entry point and its objects made before it
# (main.cpp, process_objects.cpp); CORE the rest of its flow, a library that
# tests can link.  Each list is given in the order its objects go into the
# program, which decides the program's layout: keep them sorted by name.
# MANIFESTS are *.manifest.in, configured (the version goes in) into the
# build tree, where the resource script finds them; ICONS are the files a
# resource script names beside them.  Each program is copied to the dist
# folder and listed for its checksum file; its linker map goes to
# <build>/maps/, for naming the functions at addresses of the stripped
# program (the fault injection's call sites).
function(kivo_add_program target output_name)
  cmake_parse_arguments(ARG "" "" "ENTRY;CORE;RESOURCES;MANIFESTS;ICONS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_ENTRY OR NOT ARG_CORE OR NOT ARG_RESOURCES)
    message(FATAL_ERROR "kivo_add_program(${target}): ENTRY, CORE and RESOURCES, and nothing else unnamed")
  endif()
  # As full paths, since the benchmarks relink the program from its SOURCES.
  foreach(list ENTRY CORE RESOURCES)
    list(TRANSFORM ARG_${list} PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  endforeach()
  add_library(${target}_core STATIC ${ARG_CORE})
  target_link_libraries(${target}_core PUBLIC kivo_support)
  target_compile_options(${target}_core PRIVATE ${KIVO_UNGUARDED_STATICS})
  kivo_configure_resources(${target}_core "${ARG_RESOURCES}" "${ARG_MANIFESTS}" "${ARG_ICONS}")
  add_executable(${target} WIN32 ${ARG_ENTRY} ${ARG_RESOURCES})
  target_link_libraries(${target} PRIVATE ${target}_core)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KIVO_UNGUARDED_STATICS}>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
  target_link_options(${target} PRIVATE -mwindows -s -Wl,-Map=${CMAKE_BINARY_DIR}/maps/${output_name}.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_RESOURCES})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KIVO_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${KIVO_DIST_DIR}/
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KIVO_DIST_PROGRAMS ${target})
endfunction()

# The resource scripts find the configured manifests and the version header
# through include folders that the core library hands on to resource
# compiles only (so a relink of the program elsewhere finds them too).  The
# files a resource script names (manifest, icon) and the version header are
# not seen by the build's dependency scan; a change to one of them must still
# build the resources again.
function(kivo_configure_resources core rc_sources manifest_templates icons)
  set(resource_files ${KIVO_GENERATED_DIR}/kivo_version.h)
  list(TRANSFORM icons PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(APPEND resource_files ${icons})
  foreach(template ${manifest_templates})
    string(REGEX REPLACE "\\.in$" "" name ${template})
    configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
    list(APPEND resource_files ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endforeach()
  target_include_directories(${core} PUBLIC
    $<$<COMPILE_LANGUAGE:RC>:${CMAKE_CURRENT_BINARY_DIR};${KIVO_GENERATED_DIR}>)
  set_source_files_properties(${rc_sources} PROPERTIES OBJECT_DEPENDS "${resource_files}")
endfunction()

# dist/SHA256SUMS, as sha256sum writes it, for the programs copied there.
function(kivo_add_dist_checksums)
  get_property(targets GLOBAL PROPERTY KIVO_DIST_PROGRAMS)
  set(names)
  set(programs)
  foreach(target ${targets})
    list(APPEND names $<TARGET_FILE_NAME:${target}>)
    list(APPEND programs $<TARGET_FILE:${target}>)
  endforeach()
  add_custom_command(OUTPUT ${KIVO_DIST_DIR}/SHA256SUMS
    COMMAND ${CMAKE_COMMAND} -DKIVO_DIST_DIR=${KIVO_DIST_DIR} "-DKIVO_DIST_FILES=${names}"
      -P ${CMAKE_SOURCE_DIR}/cmake/WriteChecksums.cmake
    DEPENDS ${programs} ${CMAKE_SOURCE_DIR}/cmake/WriteChecksums.cmake
    VERBATIM)
  add_custom_target(dist_checksums ALL DEPENDS ${KIVO_DIST_DIR}/SHA256SUMS)
endfunction()
