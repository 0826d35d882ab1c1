# Shared by the package's tests: running Wine in the package's own prefix,
# reading its registry and files, and checks that count failures.
# Needs $src and $build.

export QUILLENT_WINEPREFIX=${QUILLENT_WINEPREFIX:-$build/wine/prefix-msi}
msi_prefix_c=$QUILLENT_WINEPREFIX/drive_c
msi_folder_win='C:\Program Files\quillent'
msi_folder="$msi_prefix_c/Program Files/quillent"
msi_manifest_win="$msi_folder_win\\com.quillent.helper.json"
msi_browser_keys=(
  'HKLM\Software\Google\Chrome\NativeMessagingHosts\com.quillent.helper'
  'HKLM\Software\Chromium\NativeMessagingHosts\com.quillent.helper'
  'HKLM\Software\Microsoft\Edge\NativeMessagingHosts\com.quillent.helper'
)
msi_machine_key='HKLM\Software\quillent'
msi_uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
failures=0
msi_out_file=$(mktemp)

# A new prefix: no state of an earlier run.
msi_fresh_prefix() {
  WINEPREFIX=$QUILLENT_WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$QUILLENT_WINEPREFIX"
}

# Runs a Windows program in the prefix; its exit code in $rc (Linux keeps
# its low 8 bits), its output in $out.
msi_run() {
  "$src/tests/wine/run.sh" --dir "$build/wine" "$@" >"$msi_out_file" 2>&1 </dev/null
  rc=$?
  out=$(tr -d '\r' <"$msi_out_file")
}

check() { # COMMAND LABEL [DETAIL]
  if eval "$1"; then
    echo "ok: $2"
  else
    echo "FAILED: $2"
    [ -n "${3:-}" ] && echo "$3"
    failures=$((failures + 1))
  fi
}

expect_rc() { # WINDOWS_EXIT_CODE LABEL
  local want=$(( $1 & 255 ))
  check "[ $rc -eq $want ]" "$2: exit code $1" "exit code $rc (low 8 bits), output: $out"
}

msi_version() { python3 -c "import sys; sys.path.insert(0, '$src/packaging'); import build_msi; print(build_msi.file_version('$1'))"; }
msi_product_code() { python3 -c "import sys; sys.path.insert(0, '$src/packaging'); import build_msi; print('{' + build_msi.product_code('$1') + '}')"; }

# Reads every key the package makes, with their subkeys, in one Wine start
# (into $reg_dump): the checks below look there.
msi_registry() { # [KEY...]: further keys
  local args=() key
  for key in "${msi_browser_keys[@]}" "$msi_machine_key" "$msi_uninstall_key" "$@"; do
    [ ${#args[@]} -gt 0 ] && args+=('&')
    args+=(reg query "$key" /s)
  done
  msi_run cmd /c "${args[@]}"
  reg_dump=$out
}

msi_long_key() { local k=$1; k=${k/#HKLM\\/HKEY_LOCAL_MACHINE\\}; k=${k/#HKCU\\/HKEY_CURRENT_USER\\}; echo "$k"; }

msi_key_exists() { grep -qixF "$(msi_long_key "$1")" <<<"$reg_dump"; }

# The data of a value of $reg_dump (the default value without NAME); empty
# when missing.
msi_reg_value() { # KEY [NAME]
  local name=${2:-(Default)}
  awk -F'    ' -v key="$(msi_long_key "$1")" -v name="$name" '
    tolower($0) == tolower(key) { inside = 1; next }
    $0 == "" { inside = 0 }
    inside && NF >= 4 && $2 == name && $3 ~ /^REG_/ { print $4; exit }' <<<"$reg_dump"
}

# The manifest's exact bytes, allowing the program's own two extensions and
# the identifiers given.
msi_expected_manifest() { # EXE_WINDOWS_PATH [ID...]
  local exe=${1//\\/\\\\}
  shift
  local origins='"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/", "chrome-extension://fcomjplfpojnocobpcpgmmoenoohnoka/"'
  local id
  for id in "$@"; do origins+=", \"chrome-extension://$id/\""; done
  printf '{\n\t"name":\t"com.quillent.helper",\n\t"description":\t"quillent",\n\t"path":\t"%s",\n\t"type":\t"stdio",\n\t"allowed_origins":\t[%s]\n}' \
    "$exe" "$origins"
}

msi_check_installed() { # LABEL VERSION PRODUCT_CODE EXE_MD5 [ID...]
  local label=$1 version=$2 code=$3 md5=$4
  shift 4
  check "[ \"\$(ls \"\$msi_folder\" 2>&1 | tr '\n' ' ')\" = 'com.quillent.helper.json quillent.exe ' ]" \
    "$label: the folder holds quillent.exe and the manifest" "$(ls -la "$msi_folder" 2>&1)"
  check "[ \"\$(md5sum <\"\$msi_folder/quillent.exe\")\" = '$md5' ]" "$label: quillent.exe is the package's"
  local want; want=$(msi_expected_manifest "$msi_folder_win\\quillent.exe" "$@")
  check "cmp -s <(printf '%s' \"\$want\") \"\$msi_folder/com.quillent.helper.json\"" \
    "$label: the manifest's bytes" "$(printf 'want:\n%s\ngot:\n' "$want"; cat "$msi_folder/com.quillent.helper.json")"
  msi_registry
  local key
  for key in "${msi_browser_keys[@]}"; do
    check "[ \"\$(msi_reg_value '$key')\" = \"\$msi_manifest_win\" ]" "$label: $key names the manifest" "$reg_dump"
  done
  check "[ \"\$(msi_reg_value '$msi_machine_key\\Machine' InstallFolder)\" = \"\$msi_folder_win\\\\\" ]" \
    "$label: the per-machine folder is recorded" "$reg_dump"
  local entry="$msi_uninstall_key\\$code"
  check "[ \"\$(msi_reg_value '$entry' DisplayName)\" = quillent ]" "$label: Apps & features lists quillent" "$reg_dump"
  check "[ \"\$(msi_reg_value '$entry' DisplayVersion)\" = '$version' ]" "$label: Apps & features shows $version" "$reg_dump"
  check "[ \"\$(msi_reg_value '$entry' Publisher)\" = quillent ]" "$label: Apps & features shows the publisher" "$reg_dump"
  check "[ \"\$(msi_reg_value '$entry' InstallLocation)\" = \"\$msi_folder_win\\\\\" ]" \
    "$label: Apps & features shows the folder" "$reg_dump"
}

msi_check_clean() { # LABEL PRODUCT_CODE
  check "[ ! -e \"\$msi_folder\" ]" "$1: no folder left" "$(ls -la "$msi_folder" 2>&1)"
  msi_registry
  local key
  for key in "${msi_browser_keys[@]}" "$msi_machine_key" "$msi_uninstall_key\\$2"; do
    check "! msi_key_exists '$key'" "$1: no $key" "$reg_dump"
  done
}

# The host the registration names, started as the browser does (the
# manifest's path, the origin argument, pipes), answers host_ping.
msi_check_ping() { # LABEL KEY VERSION
  msi_registry "$2"
  local manifest; manifest=$(msi_reg_value "$2")
  local unix=$QUILLENT_WINEPREFIX/drive_c/${manifest#C:\\}
  unix=${unix//\\//}
  local exe; exe=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['path'])" "$unix" 2>/dev/null)
  msi_run "$build/tools/session/quillent_session.exe" "$exe" '{"action":"host_ping","session_id":41}'
  check "grep -q '\"session_id\":.41' <<<\"\$out\" && grep -q '\"version\":.\"$3\"' <<<\"\$out\"" \
    "$1 ($exe) answers host_ping with version $3" "$out"
}

# What an installation consists of: files with their times, the keys.
msi_snapshot() {
  (cd "$msi_folder" 2>/dev/null && for f in *; do echo "$f $(stat -c '%s %Y' "$f") $(md5sum <"$f")"; done)
  msi_registry
  echo "$reg_dump"
}

msi_finish() {
  rm -f "$msi_out_file"
  WINEPREFIX=$QUILLENT_WINEPREFIX wineserver -k 2>/dev/null
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
