# The product's sources that need no Windows (text, parsing, formatting),
# for the native builds: the fuzz targets (fuzz/) and the unit tier of the
# tests (tests/native/).  KIVO_ROOT is the source tree's top folder.
set(KIVO_PORTABLE_SOURCES
  ${KIVO_ROOT}/support/text/argument_string.cpp
  ${KIVO_ROOT}/support/text/text.cpp
  ${KIVO_ROOT}/support/log/log_format.cpp
  ${KIVO_ROOT}/support/log/log_text.cpp
  ${KIVO_ROOT}/support/text/copy_to_buffer.cpp
  ${KIVO_ROOT}/restarter/command_line.cpp
  ${KIVO_ROOT}/restarter/crash_loop.cpp
  ${KIVO_ROOT}/uninstaller/survey_url.cpp
  ${KIVO_ROOT}/uninstaller/log_option.cpp
  ${KIVO_ROOT}/uninstaller/verified_start/pe_layout.cpp
  ${KIVO_ROOT}/uninstaller/removal/listing_records.cpp
  ${KIVO_ROOT}/uninstaller/relocation/copy_name.cpp)
