#!/bin/sh
# What `make demo` shows, in the build tree's sandbox Wine prefix (already
# started by the Makefile):
#   1. a simulated client installation: registry rows, shortcuts, folders,
#      and the client running from its install folder;
#   2. the real uninstaller started from the install folder, every box it
#      shows (text and buttons, answered by the dialog driver), and a list of
#      what was there before and what is left;
#   3. the restarter after a simulated crash of the client.
# Everything the demo adds to the prefix is removed again at the end.
# Usage: demo.sh BUILD_DIR
set -e

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
export KIVO_WINEPREFIX="$build/wineprefix"
helpers="$build/helpers"
uninstaller="$root/dist/kivoUninstall.exe"
restarter="$root/dist/kivoRestarter.exe"

run() { sh "$root/cmake/wine-run.sh" "$@"; }
# The 32-bit registry tool, so that it sees the keys as the programs do.
regedit32() { run 'C:\windows\syswow64\regedit.exe' "$@"; }
section() { printf '\n== %s\n' "$1"; }
# echo of dash reads backslashes as escapes; paths and keys are full of them.
say() { printf '%s\n' "$*"; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

for file in "$uninstaller" "$helpers/dialog_driver.exe" "$helpers/fake_client_mutex.exe" \
            "$helpers/url_recorder.exe"; do
  if [ ! -f "$file" ]; then
    echo "demo: $file is missing; run 'make build' first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
started_pids=""
pending_before=no

# ---------------------------------------------------------------- folders
folders=$(run cmd /c 'echo %APPDATA%^|%ProgramData%^|%USERPROFILE%^|%ProgramFiles(x86)%^|%TEMP%' | tr -d '\r')
field() { printf '%s' "$folders" | cut -d'|' -f"$1"; }
appdata_w=$(field 1)
programdata_w=$(field 2)
profile_w=$(field 3)
programfiles_w=$(field 4)
temp_w=$(field 5)
start_menu='Microsoft\Windows\Start Menu\Programs'
install_w="$programfiles_w\\Kivo"
copy_w="$temp_w\\kivoUninstall.exe"

paths=$(run winepath -u "$profile_w\\Desktop" "$appdata_w" "$programdata_w" "$appdata_w\\$start_menu" \
        "$programdata_w\\$start_menu" "$programfiles_w" "$temp_w")
line() { printf '%s\n' "$paths" | sed -n "$1p"; }
desktop=$(line 1)
appdata=$(line 2)
programdata=$(line 3)
programs=$(line 4)
common_programs=$(line 5)
programfiles=$(line 6)
temp=$(line 7)
install="$programfiles/Kivo"
plugin_id=$(sed -n 's/.*kDetectionPluginId\[\] = "\(.*\)";/\1/p' "$root/support/client.h")

# The client's registry rows, and two of other programs beside them.
registry_items() {
  cat <<'EOF'
key|client|Software\Kivo\Client
key|client|Software\Kivo
value|client|Software\Microsoft\Windows\CurrentVersion\Run|Kivo
key|client|Software\Microsoft\Windows\CurrentVersion\Uninstall\Kivo
key|client|Software\Classes\Kivo
key|client|Software\Classes\Mime\Database\Content Type\application/x-kivo
key|client|Software\Classes\.kivo
key|client|Software\Classes\Kivo.Content
key|client|Software\Classes\AppID\npKivoDetection.dll
key|client|Software\Classes\AppID\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E58}
key|client|Software\Classes\Tandrel.KivoDetection
key|client|Software\Classes\Tandrel.KivoDetection.1
key|client|Software\Classes\MIME\Database\Content Type\application/x-kivodetection
key|client|Software\Microsoft\Windows\CurrentVersion\Ext\PreApproved\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}
key|client|Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}
key|client|Software\Classes\CLSID\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}
value|other|Software\Microsoft\Windows\CurrentVersion\Run|OtherApp
EOF
  printf 'key|client|Software\\MozillaPlugins\\%s\n' "$plugin_id"
}

# The client's files and folders (label|Linux path), and one of another program.
file_items() {
  cat <<EOF
client|Desktop\\Kivo.lnk|$desktop/Kivo.lnk
client|AppData\\Kivo (the data folder)|$appdata/Kivo
client|ProgramData\\Kivo|$programdata/Kivo
client|Start menu\\Kivo|$programs/Kivo
client|All users' Start menu\\Kivo|$common_programs/Kivo
client|Program Files (x86)\\Kivo (the install folder)|$install
client|AppData\\KivoInstall\\kivo.exe|$appdata/KivoInstall/kivo.exe
client|AppData\\KivoInstall (the application folder)|$appdata/KivoInstall
other|Desktop\\OtherApp.lnk|$desktop/OtherApp.lnk
EOF
}

# ------------------------------------------------------------- clean-up
remove_seeded() {
  {
    say 'REGEDIT4'
    say
    registry_items | while IFS='|' read -r kind whose key name; do
      [ "$kind" = key ] && printf '[-HKEY_CURRENT_USER\\%s]\n\n' "$key"
    done
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"Kivo"=-\n"OtherApp"=-\n'
  } > "$work/remove.reg"
  regedit32 /S "$work/remove.reg" || true
  file_items | while IFS='|' read -r whose label path; do rm -rf "$path"; done
}

finish() {
  for pid in $started_pids; do kill "$pid" 2>/dev/null || true; done
  remove_seeded
  [ -f "$work/https.reg" ] && regedit32 /S "$work/https.reg"
  [ -f "$work/http.reg" ] && regedit32 /S "$work/http.reg"
  rm -f "$temp/kivoUninstall.exe"
  rm -rf "$temp/kivo-demo-namesake"
  if [ "$pending_before" = no ]; then
    run reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations /f \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap finish EXIT

# ------------------------------------------------------------- snapshot
# One line per item: "present" or "-", in the order of the lists.
snapshot() {
  regedit32 /E "$work/hkcu.reg" HKEY_CURRENT_USER
  iconv -f UTF-16LE -t UTF-8 "$work/hkcu.reg" | tr -d '\r' > "$work/hkcu.txt"
  registry_items | while IFS='|' read -r kind whose key name; do
    if [ "$kind" = key ]; then
      if grep -qixF "[HKEY_CURRENT_USER\\$key]" "$work/hkcu.txt"; then echo present; else echo -; fi
    else
      SECTION="[HKEY_CURRENT_USER\\$key]" NAME="\"$name\"=" awk '
        BEGIN { s = tolower(ENVIRON["SECTION"]); n = tolower(ENVIRON["NAME"]); found = 0 }
        /^\[/ { inside = (tolower($0) == s) }
        inside && index(tolower($0), n) == 1 { found = 1 }
        END { print found ? "present" : "-" }' "$work/hkcu.txt"
    fi
  done
  file_items | while IFS='|' read -r whose label path; do
    if [ -e "$path" ]; then echo present; else echo -; fi
  done
}

labels() {
  registry_items | while IFS='|' read -r kind whose key name; do
    label="HKCU\\$key"
    [ "$kind" = value ] && label="HKCU\\...\\Run: $name"
    [ "$whose" = other ] && label="$label (another program's)"
    printf '%s\n' "$label"
  done
  file_items | while IFS='|' read -r whose label path; do
    [ "$whose" = other ] && label="$label (another program's)"
    printf '%s\n' "$label"
  done
}

# ------------------------------------------------------------- 1. seed
section "A simulated client installation"
remove_seeded
if run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations \
     >/dev/null 2>&1; then
  pending_before=yes
fi

{
  say 'REGEDIT4'
  say
  say '[HKEY_CURRENT_USER\Software\Kivo\Client]'
  printf '"InstallDir"="%s"\n' "$(printf '%s' "$install_w" | sed 's/\\/\\\\/g')"
  say '"UninstallSurveyURL"="https://survey.example.com/kivo/uninstall?from=demo"'
  say
  say '[HKEY_CURRENT_USER\Software\Kivo]'
  say '"Version"="1.0"'
  say
  say '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]'
  say '"Kivo"="kivo.exe -autostart"'
  say '"OtherApp"="other.exe"'
  say
  say '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kivo]'
  say '"DisplayName"="Kivo"'
  say
  say '[HKEY_CURRENT_USER\Software\Classes\Kivo\shell\open\command]'
  say '@="kivo.exe \"%1\""'
  say
  say '[HKEY_CURRENT_USER\Software\Classes\.kivo]'
  say '@="Kivo"'
  say
  registry_items | while IFS='|' read -r kind whose key name; do
    [ "$kind" = key ] && printf '[HKEY_CURRENT_USER\\%s]\n\n' "$key"
  done
  say '[HKEY_CURRENT_USER\Software\Classes\CLSID\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}\InprocServer32]'
  say '@="npKivoDetection.dll"'
} > "$work/install.reg"
regedit32 /S "$work/install.reg"

mkdir -p "$desktop" "$appdata/Kivo/logs" "$programdata/Kivo" "$programs/Kivo" "$common_programs/Kivo" \
         "$install" "$appdata/KivoInstall"
echo shortcut > "$desktop/Kivo.lnk"
echo shortcut > "$desktop/OtherApp.lnk"
say '[kivo]' > "$appdata/Kivo/settings.ini"
say 'a log' > "$appdata/Kivo/logs/kivo.log"
echo cache > "$programdata/Kivo/cache.dat"
echo shortcut > "$programs/Kivo/Kivo.lnk"
echo shortcut > "$common_programs/Kivo/Kivo.lnk"
cp "$helpers/fake_client_mutex.exe" "$install/kivo.exe"
cp "$helpers/fake_client_mutex.exe" "$appdata/KivoInstall/kivo.exe"
cp "$uninstaller" "$install/kivoUninstall.exe"
printf 'Install folder: %s (kivo.exe and kivoUninstall.exe in it)\n' "$install_w"

# The client runs from its install folder; a program of the same name runs
# from another folder and must survive.
run "$install_w\\kivo.exe" --ms 120000 >/dev/null 2>&1 &
client_pid=$!
mkdir -p "$temp/kivo-demo-namesake"
cp "$helpers/fake_client_mutex.exe" "$temp/kivo-demo-namesake/kivo.exe"
run "$temp_w\\kivo-demo-namesake\\kivo.exe" --ms 120000 >/dev/null 2>&1 &
namesake_pid=$!
started_pids="$client_pid $namesake_pid"
printf 'Running: %s\\kivo.exe (holds the mutex KivoClientExe)\n' "$install_w"
printf 'Running: %s\\kivo-demo-namesake\\kivo.exe (same name, another folder)\n' "$temp_w"

# The browser is the URL recorder while the demo runs.
regedit32 /E "$work/https.reg" 'HKEY_LOCAL_MACHINE\Software\Classes\https\shell\open\command'
regedit32 /E "$work/http.reg" 'HKEY_LOCAL_MACHINE\Software\Classes\http\shell\open\command'
recorder_w=$(printf '%s' "$(windows_path "$helpers/url_recorder.exe")" | sed 's/\\/\\\\/g')
{
  say 'REGEDIT4'
  say
  for scheme in http https; do
    printf '[HKEY_LOCAL_MACHINE\\Software\\Classes\\%s\\shell\\open\\command]\n' "$scheme"
    printf '@="\\"%s\\" \\"%%1\\""\n' "$recorder_w"
    say
  done
} > "$work/browser.reg"
regedit32 /S "$work/browser.reg"
KIVO_URL_RECORD=$(windows_path "$work/survey.txt")
export KIVO_URL_RECORD

snapshot > "$work/before.txt"
sleep 1

# ------------------------------------------------------------- 2. uninstall
section "kivoUninstall started from the install folder"
run "$helpers/dialog_driver.exe" --timeout 90000 --wait-gone "$copy_w" yes ok 2>&1 | tr -d '\r' | sed 's/^/  /' &
driver_pid=$!
rc=0
run "$install_w\\kivoUninstall.exe" > "$work/first.log" 2>&1 || rc=$?
echo "The first instance ended with exit code $rc; its log:"
tr -d '\r' < "$work/first.log" | sed 's/^/  /'
printf 'The copy %s does the work; its boxes, as the driver saw and answered them:\n' "$copy_w"
wait "$driver_pid" || true

client_state=$(ps -o stat= -p "$client_pid" 2>/dev/null || true)
case "$client_state" in
  ''|Z*) wait "$client_pid" 2>/dev/null && echo "The client was stopped (exit code 0)." \
           || echo "The client ended with exit code $?." ;;
  *) echo "The client still runs." ;;
esac
if kill -0 "$namesake_pid" 2>/dev/null && ! ps -o stat= -p "$namesake_pid" | grep -q Z; then
  echo "The kivo.exe in the other folder still runs, as it should."
fi

snapshot > "$work/after.txt"
section "Before and after"
labels > "$work/labels.txt"
printf '  %-72s %-8s %s\n' item before after
paste -d'|' "$work/labels.txt" "$work/before.txt" "$work/after.txt" | while IFS='|' read -r label before after; do
  verdict=left
  [ "$before" = present ] && [ "$after" = - ] && verdict=removed
  [ "$before" = - ] && verdict="not there"
  printf '  %-72s %-8s %s\n' "$label" "$before" "$verdict"
done

section "The survey page"
for i in $(seq 1 50); do [ -s "$work/survey.txt" ] && break; sleep 0.1; done
if [ -s "$work/survey.txt" ]; then
  printf 'The browser was asked to open: %s\n' "$(sed -n 's/^arg //p' "$work/survey.txt" | tr -d '\r')"
else
  echo "No survey page was opened."
fi

section "The uninstaller's own file"
echo "Scheduled for deletion at the next restart of Windows:"
run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null \
  | tr -d '\r' | grep -i PendingFileRenameOperations | sed 's/^ */  /' || echo "  (nothing)"

# ------------------------------------------------------------- 3. restart
section "kivoRestarter after a simulated crash"
if [ ! -f "$restarter" ]; then
  echo "(dist/kivoRestarter.exe is not built yet: this part is skipped)"
  exit 0
fi
remove_seeded
mkdir -p "$install"
cp "$helpers/fake_client_mutex.exe" "$install/kivo.exe"
{
  say 'REGEDIT4'
  say
  say '[HKEY_CURRENT_USER\Software\Kivo\Client]'
  printf '"InstallDir"="%s"\n' "$(printf '%s' "$install_w" | sed 's/\\/\\\\/g')"
} > "$work/restart.reg"
regedit32 /S "$work/restart.reg"
KIVO_FAKE_CLIENT_LOG=$(windows_path "$work/client.log")
export KIVO_FAKE_CLIENT_LOG

# The client "crashes": it ends by itself after three seconds.
run "$install_w\\kivo.exe" --ms 3000 >/dev/null 2>&1 &
started_pids="$started_pids $!"
for i in $(seq 1 50); do [ -s "$work/client.log" ] && break; sleep 0.1; done
crashed=$(sed -n '1s/^started \([0-9]*\).*/\1/p' "$work/client.log")
echo "The client runs as process $crashed and crashes in 3 s; it starts:"
echo "  kivoRestarter.exe -crashedpid $crashed --ms 2000 --after-crash"
start=$(date +%s)
rc=0
run "$restarter" -crashedpid "$crashed" --ms 2000 --after-crash > "$work/restarter.log" 2>&1 || rc=$?
echo "kivoRestarter ended after $(( $(date +%s) - start )) s with exit code $rc."
echo "restart_log.txt in the install folder:"
tr -d '\r' < "$install/restart_log.txt" | sed 's/^/  /'
for i in $(seq 1 50); do [ "$(wc -l < "$work/client.log")" -ge 2 ] && break; sleep 0.1; done
echo "The client's starts (process id, arguments):"
sed 's/^/  /' "$work/client.log" | tr -d '\r'
sleep 2
