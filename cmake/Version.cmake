# The version number lives in project(VERSION) alone.  Windows wants four
# parts (major, minor, patch, build); the parts project() leaves out are 0.
# Resource scripts include the generated kivo_version.h; manifests are
# configured from their *.manifest.in with @KIVO_VERSION_TEXT@.
set(KIVO_VERSION_PARTS)
foreach(part MAJOR MINOR PATCH TWEAK)
  set(value "${PROJECT_VERSION_${part}}")
  if(value STREQUAL "")
    set(value 0)
  endif()
  list(APPEND KIVO_VERSION_PARTS ${value})
endforeach()
list(JOIN KIVO_VERSION_PARTS "," KIVO_VERSION_NUMBERS)
list(JOIN KIVO_VERSION_PARTS "." KIVO_VERSION_TEXT)

set(KIVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivo_version.h.in ${KIVO_GENERATED_DIR}/kivo_version.h @ONLY)
