#!/bin/sh
# Sizes of the shipped programs and what each dependency costs, as rows of
# "program <tab> item <tab> bytes".  Items: "file" (the stripped program as
# shipped), "probe" (a size probe: the empty program plus one dependency),
# "map:<group>" (bytes the linker map gives each group of input files, in
# the sections a stripped program keeps).
# Usage: bench_size.sh BUILD DIST
set -e
build=$1
dist=$2
maps=$build/bench/maps

for exe in "$dist"/*.exe; do
  [ -f "$exe" ] || continue
  name=$(basename "$exe" .exe)
  printf '%s\tfile\t%s\n' "$name" "$(stat -c %s "$exe")"
  variant=$maps/$name.exe
  [ -f "$variant" ] && printf '%s\tmap-variant-file\t%s\n' "$name" "$(stat -c %s "$variant")"
done
for probe in empty_gui probe_stdexcept_gui probe_format_gui probe_system_gui probe_thread_gui probe_all_gui; do
  exe=$build/bench/$probe.exe
  [ -f "$exe" ] && printf '%s\tprobe\t%s\n' "$probe" "$(stat -c %s "$exe")"
done

# Input sections by output section; only the sections that a stripped
# program keeps on disk count (no .bss, no debug sections).
for map in "$maps"/*.map; do
  [ -f "$map" ] || continue
  name=$(basename "$map" .map)
  awk -v program="$name" '
    function group(file) {
      if (file ~ /libstdc\+\+\.a\(cp-demangle\.o\)/) return "libstdc++: demangler (verbose terminate handler)"
      if (file ~ /libstdc\+\+\.a\((locale|ios|.*stream|.*facets|codecvt|ctype|c\+\+locale|messages|monetary|numeric|time_members|wlocale|compatibility|cxx11-ios|cxx11-locale|istream|ostream|sstream|streambuf|basic_file|locale_init|locale_facets|globals_io|ios_init|ios_locale)/) return "libstdc++: locale and iostreams"
      if (file ~ /libstdc\+\+\.a\(/) return "libstdc++: other (exceptions, strings, containers)"
      if (file ~ /libgcc(_eh)?\.a\(/) return "libgcc (unwinder, helpers)"
      if (file ~ /lib(win)?pthread\.a\(/) return "winpthreads"
      if (file ~ /\.rc\.res|\.res$|\.rc\.obj/) return "resources (icon, manifest, version)"
      if (file ~ /libkivo_support\.a\(|lib[A-Za-z]+_core\.a\(|CMakeFiles\//) return "ours (with the Boost templates they instantiate)"
      if (file ~ /lib(mingw32|mingwex|moldname|msvcrt)\.a\(|crt2\.o|crtbegin\.o|crtend\.o/) return "C runtime start-up and helpers (mingw-w64)"
      if (file ~ /lib[a-z0-9_]+\.a\(/) return "import thunks"
      return "other"
    }
    function hex(text,    i, n) {
      n = 0
      for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return n
    }
    function add(section, size, file) {
      if (out !~ /^\.(text|data|rdata|eh_frame|idata|CRT|tls|rsrc)$/) return
      bytes[group(file)] += hex(size)
    }
    /^Linker script and memory map/ { started = 1; next }
    !started { next }
    /^[^ ]/ { out = $1; pending = ""; next }
    /^ [^ ]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +[^ ]/ { add($1, substr($3, 3), $4); pending = ""; next }
    /^ [^ *]+$/ { pending = $1; next }
    pending != "" && /^  +0x[0-9a-f]+ +0x[0-9a-f]+ +[^ ]/ { add(pending, substr($2, 3), $3); pending = ""; next }
    { pending = "" }
    END { for (g in bytes) if (bytes[g] > 0) printf "%s\tmap:%s\t%d\n", program, g, bytes[g] }
  ' "$map" | sort -t'	' -k3,3nr
done
