#!/usr/bin/env bash
# A signing key that does not exist or is not a key stops the build with a
# message, at configure time and when the extension is packed, and leaves
# no packed file behind.
#   bad_key.sh SOURCE_DIR
set -u
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

printf 'not a key\n' >"$scratch/text.pem"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$scratch/ec.pem" 2>/dev/null
cases=(
  "$scratch/missing.pem|does not exist"
  "$scratch/text.pem|is not an unencrypted RSA private key"
  "$scratch/ec.pem|is not an unencrypted RSA private key"
)
for entry in "${cases[@]}"; do
  key=${entry%%|*}
  says=${entry#*|}
  name=$(basename "$key")
  out=$(cmake -S "$src" -B "$scratch/build-$name" -G Ninja -DQUILLENT_CRX_KEY="$key" 2>&1)
  rc=$?
  flat=$(tr -s ' \n' ' ' <<<"$out")
  if [ $rc -eq 0 ]; then fail "configure with $name succeeded"; fi
  grep -qF "QUILLENT_CRX_KEY names no usable signing key: pack_crx: extension key $key $says" <<<"$flat" ||
    fail "configure with $name did not say \"$says\": $out"
  out=$(python3 "$src/packaging/pack_crx.py" pack "$key" "$src/extension" "$scratch/out/q.crx" \
        "$scratch/out/updates.xml" http://127.0.0.1/q.crx 2>&1)
  rc=$?
  [ $rc -ne 0 ] || fail "packing with $name succeeded"
  grep -qF "extension key $key $says" <<<"$out" || fail "packing with $name did not say \"$says\": $out"
  [ -z "$(ls -A "$scratch/out" 2>/dev/null)" ] || fail "packing with $name left $(ls -A "$scratch/out")"
  [ $failures -eq 0 ] && echo "ok: $name: $says"
done
[ $failures -eq 0 ] || exit 1
