#!/usr/bin/env bash
# quillent.exe is copied alone by the installer: it may import only DLLs of
# the system, never a compiler runtime beside it, and never gdiplus.dll,
# which could be found beside it rather than in the system folder.
#   check_imports.sh OBJDUMP EXE SYSTEM32_DIR
set -u
objdump=$1 exe=$2 system32=$3
mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[ ${#dlls[@]} -gt 0 ] || { echo "no import table read from $exe"; exit 1; }
bad=0
for dll in "${dlls[@]}"; do
  case "${dll,,}" in
    gdiplus.dll) echo "gdiplus.dll imported: it is loaded from the system folder by full path"; bad=1; continue ;;
    libstdc++*|libgcc*|libwinpthread*|*mingw*) echo "runtime DLL imported: $dll"; bad=1; continue ;;
  esac
  if ! ls "$system32" | grep -qix "$dll"; then echo "not a system DLL: $dll"; bad=1; fi
done
echo "imports: ${dlls[*]}"
exit $bad
