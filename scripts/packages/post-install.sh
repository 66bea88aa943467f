#!/usr/bin/env bash
# Runs after apt: removes the policy-rc.d that pre-install.sh wrote, and only that one (a container
# image may ship its own, which stays).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
policy=/usr/sbin/policy-rc.d
if [ -f "$policy" ] && grep -q '^# zelkor install-deps:' "$policy"; then
  $SUDO rm -f "$policy"
fi
