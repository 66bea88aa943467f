#!/usr/bin/env bash
# Installs the Debian packages that building and testing zelkor need: every line of every file in
# scripts/packages/. Runs apt only when something is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(cat "$here"/packages/*.txt | sed 's/#.*//' | awk 'NF {print $1}' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# Hooks around apt: debconf answers and a policy that keeps package scripts from starting the
# system's own servers (the tests start private ones); the post hook undoes the policy.
if [ -x "$here/packages/post-install.sh" ]; then trap '"$here/packages/post-install.sh"' EXIT; fi
if [ -x "$here/packages/pre-install.sh" ]; then $SUDO "$here/packages/pre-install.sh"; fi
for hook in "$here"/packages/pre-install-*.sh; do
  if [ -x "$hook" ]; then $SUDO "$hook"; fi
done
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
