#!/usr/bin/env bash
# The per-machine package under Wine's msiexec, in a prefix of its own made
# new for each run: silent installation with and without EXTENSION_IDS (the
# files, the manifest's bytes, the browsers' HKLM keys, the Apps & features
# entry), the host started through each registered manifest answering
# host_ping, a second installation changing nothing, a higher version
# replacing the first, removal leaving nothing, bad EXTENSION_IDS refused
# with a message and nothing installed.
#   msi_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
source "$src/tests/packaging/msi_lib.sh"

msi_fresh_prefix
version=$(msi_version "$build/quillent.exe")
msi=$build/quillent-$version.msi
build_id=$(cat "$build/quillent-extension.id")
code=$(msi_product_code "$version")
exe_md5=$(md5sum <"$build/quillent.exe")

# Each case: the properties given, then the identifiers the manifest allows
# besides the program's own two.
a=aknbjelhdpcgfimoknaebhjdgplcfmie   # the program's own: never twice
b=lkohnipffgokiakdjejelclahjkfdoak
c=gholicillkgaagalpjlmclljjjlgghom
cases=(
  "|$build_id"
  "EXTENSION_IDS=|"
  "EXTENSION_IDS= $c  $b,$c ,$a|$c $b"
)
for entry in "${cases[@]}"; do
  props=${entry%%|*}
  extra=${entry#*|}
  label="install ${props:-(no properties)}"
  args=()
  [ -n "$props" ] && args=("$props")
  msi_run msiexec /i "$msi" /qn "${args[@]}"
  expect_rc 0 "$label"
  msi_check_installed "$label" "$version" "$code" "$exe_md5" $extra
  msi_run msiexec /x "$msi" /qn
  expect_rc 0 "$label: removal"
  msi_check_clean "$label: removal" "$code"
done

# The whole life of a default installation.
msi_run msiexec /i "$msi" /qn
expect_rc 0 "install"
msi_check_installed "install" "$version" "$code" "$exe_md5" "$build_id"
for key in "${msi_browser_keys[@]}"; do
  msi_check_ping "the host registered at $key" "$key" "$version"
done

before=$(msi_snapshot)
msi_run msiexec /i "$msi" /qn
expect_rc 0 "second install"
after=$(msi_snapshot)
check "[ \"\$before\" = \"\$after\" ]" "a second install of the same version changes nothing" \
  "$(diff <(echo "$before") <(echo "$after"))"

# A higher version of the same package replaces it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
higher=${version%.*}.$(( ${version##*.} + 9 ))
python3 "$src/tests/packaging/bump_version.py" "$build/quillent.exe" "$scratch/quillent.exe" "$higher"
python3 "$src/packaging/build_msi.py" "$src/packaging/quillent.wxs" "$scratch/quillent.exe" \
  "$build/packaging/quillent_msi_actions.dll" "$build_id" "$scratch/quillent-$higher.msi" >/dev/null
higher_code=$(msi_product_code "$higher")
msi_run msiexec /i "$scratch/quillent-$higher.msi" /qn
expect_rc 0 "install $higher over $version"
msi_check_installed "upgrade to $higher" "$higher" "$higher_code" "$(md5sum <"$scratch/quillent.exe")" "$build_id"
check "! msi_key_exists '$msi_uninstall_key\\$code'" "upgrade: the entry of $version is gone" "$reg_dump"
msi_check_ping "the upgraded host" "${msi_browser_keys[0]}" "$higher"
msi_run msiexec /x "$scratch/quillent-$higher.msi" /qn
expect_rc 0 "removal of $higher"
msi_check_clean "removal of $higher" "$higher_code"
msi_check_clean "removal of $higher (older entry)" "$code"

# Bad identifiers: refused with a message before anything is installed.
bad_cases=(
  "xyz"
  "${a^^}"
  "$a\" /machine-manifest:\"$b"
  "${a}q"
)
for bad in "${bad_cases[@]}"; do
  label="EXTENSION_IDS=$bad"
  rm -f "$QUILLENT_WINEPREFIX/drive_c/quillent-msi.log"
  msi_run msiexec /i "$msi" /qn "EXTENSION_IDS=$bad" /l*v 'C:\quillent-msi.log'
  expect_rc 1603 "$label"
  check "grep -aqF 'is not a list of extension identifiers' '$QUILLENT_WINEPREFIX/drive_c/quillent-msi.log'" \
    "$label: the log says why"
  msi_check_clean "$label" "$code"
done

msi_finish
