#!/usr/bin/env bash
# Builds zelkor and shows its main job: a private Postfix on loopback, one message with an
# attachment sent by zelkor, and the delivered message from the recipient's Maildir.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DZELKOR_TESTS=OFF -DZELKOR_SETUP=OFF
python3 "$top/scripts/demo_send.py" "$top/build/zelkor"
