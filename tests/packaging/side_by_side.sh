#!/usr/bin/env bash
# The per-user installation (quillent.exe started by hand) and the
# per-machine package on one machine: each registers for every browser under
# its own root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), and removing either
# leaves the other's registrations, files and working host in place.
#   side_by_side.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
source "$src/tests/packaging/msi_lib.sh"

msi_fresh_prefix
version=$(msi_version "$build/quillent.exe")
msi=$build/quillent-$version.msi
reader=$build/tests/install/install_box_reader.exe
user_keys=(
  'HKCU\Software\Google\Chrome\NativeMessagingHosts\com.quillent.helper'
  'HKCU\Software\Chromium\NativeMessagingHosts\com.quillent.helper'
  'HKCU\Software\Microsoft\Edge\NativeMessagingHosts\com.quillent.helper'
)

per_user() { # ARGS: quillent.exe started by hand, its message box read and closed
  msi_run "$reader" "$(winepath_of "$build/quillent.exe")" "$@"
}
winepath_of() { echo "Z:${1//\//\\}"; }

machine_answers() { # LABEL
  msi_registry
  local key
  for key in "${msi_browser_keys[@]}"; do
    check "[ \"\$(msi_reg_value '$key')\" = \"\$msi_manifest_win\" ]" "$1: $key is the package's" "$reg_dump"
  done
  msi_check_ping "$1: the per-machine host" "${msi_browser_keys[0]}" "$version"
}

user_manifest=
user_answers() { # LABEL
  msi_registry "${user_keys[@]}"
  user_manifest=$(msi_reg_value "${user_keys[0]}")
  check "[ -n \"\$user_manifest\" ] && [ \"\$user_manifest\" != \"\$msi_manifest_win\" ]" \
    "$1: the per-user manifest is its own" "$reg_dump"
  local key
  for key in "${user_keys[@]}"; do
    check "[ \"\$(msi_reg_value '$key')\" = \"\$user_manifest\" ]" "$1: $key names the per-user manifest" "$reg_dump"
  done
  msi_check_ping "$1: the per-user host" "${user_keys[0]}" "$version"
}

user_gone() { # LABEL
  msi_registry "${user_keys[@]}"
  local key
  for key in "${user_keys[@]}"; do check "! msi_key_exists '$key'" "$1: no $key" "$reg_dump"; done
}

# The package first, then the per-user installation; the per-user one goes.
msi_run msiexec /i "$msi" /qn
expect_rc 0 "package installed"
per_user
check "grep -q 'Install Complete' <<<\"\$out\"" "per-user installation beside the package" "$out"
machine_answers "both installed"
user_answers "both installed"
per_user /uninstall
check "grep -q 'Uninstall Complete' <<<\"\$out\"" "per-user removal" "$out"
user_gone "per-user removed"
machine_answers "per-user removed"

# The per-user installation again; now the package goes.
per_user
check "grep -q 'Install Complete' <<<\"\$out\"" "per-user installation again" "$out"
msi_run msiexec /x "$msi" /qn
expect_rc 0 "package removed"
msi_check_clean "package removed" "$(msi_product_code "$version")"
user_answers "package removed"
per_user /uninstall
user_gone "both removed"

msi_finish
