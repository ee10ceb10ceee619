# kivo_add_program(TARGET OUTPUT_NAME DIR)
# A program directory holds main.cpp and process_objects.cpp (the program's
# entry point and its objects made before it), resources (*.rc) and the rest
# of its flow, which goes into a core library that tests can link.
# Manifests are configured from *.manifest.in (the version goes in) into the
# build tree, where the resource script finds them.  Each program is copied
# to the dist folder and listed for its checksum file; its linker map goes
# to <build>/maps/, for naming the functions at addresses of the stripped
# program (the fault injection's call sites).
function(kivo_add_program target output_name)
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB rc_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.rc)
  # The order of the objects decides the layout of the program.
  list(SORT all_sources)
  list(SORT rc_sources)
  set(entry_sources)
  set(core_sources)
  foreach(src ${all_sources})
    get_filename_component(name ${src} NAME)
    if(name STREQUAL "main.cpp" OR name STREQUAL "process_objects.cpp")
      list(APPEND entry_sources ${src})
    else()
      list(APPEND core_sources ${src})
    endif()
  endforeach()
  add_library(${target}_core STATIC ${core_sources})
  target_link_libraries(${target}_core PUBLIC kivo_support)
  target_compile_options(${target}_core PRIVATE ${KIVO_UNGUARDED_STATICS})
  kivo_configure_resources(${target}_core "${rc_sources}")
  add_executable(${target} WIN32 ${entry_sources} ${rc_sources})
  target_link_libraries(${target} PRIVATE ${target}_core)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KIVO_UNGUARDED_STATICS}>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
  target_link_options(${target} PRIVATE -mwindows -s -Wl,-Map=${CMAKE_BINARY_DIR}/maps/${output_name}.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${rc_sources})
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
function(kivo_configure_resources core rc_sources)
  file(GLOB manifest_templates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.manifest.in)
  file(GLOB icons CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ico)
  set(resource_files ${KIVO_GENERATED_DIR}/kivo_version.h ${icons})
  foreach(template ${manifest_templates})
    get_filename_component(name ${template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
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
