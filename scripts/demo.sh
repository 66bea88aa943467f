#!/usr/bin/env bash
# Builds zelkor and shows its main job as far as it goes today: a file base64-encoded for mail
# and decoded back, byte for byte.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DZELKOR_TESTS=OFF -DZELKOR_SETUP=OFF
zelkor="$top/build/zelkor"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

head -c 4096 /dev/urandom > "$work/attachment.bin"
"$zelkor" -encode:base64 -wrap:72 < "$work/attachment.bin" > "$work/attachment.b64"
"$zelkor" -decode:base64 < "$work/attachment.b64" > "$work/attachment.out"
echo "Encoded 4096 random bytes into $(wc -l < "$work/attachment.b64") lines; the first three:"
head -n 3 "$work/attachment.b64"
if cmp -s "$work/attachment.bin" "$work/attachment.out"; then
  echo "Decoded back: identical."
else
  echo "Decoded back: DIFFERENT" >&2
  exit 1
fi
