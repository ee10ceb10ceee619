# cmake -DKIVO_DIST_DIR=DIR -DKIVO_DIST_FILES="a.exe;b.exe" -P WriteChecksums.cmake
# Writes DIR/SHA256SUMS in the form sha256sum writes, so that
# `sha256sum -c SHA256SUMS` inside DIR checks the files.
set(names ${KIVO_DIST_FILES})
list(SORT names)
set(text "")
foreach(name ${names})
  file(SHA256 ${KIVO_DIST_DIR}/${name} hash)
  string(APPEND text "${hash}  ${name}\n")
endforeach()
file(WRITE ${KIVO_DIST_DIR}/SHA256SUMS "${text}")
