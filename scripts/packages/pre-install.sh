#!/usr/bin/env bash
# Runs before apt installs the packages of scripts/packages/*.txt. Answers Postfix's configuration
# question (the tests write their own), and keeps the packages' maintainer scripts from starting the
# system's Postfix and Dovecot: the tests start private instances, and a container has no init
# system. The policy-rc.d written here carries a marker so that post-install.sh removes only its own.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections

policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# zelkor install-deps: no service starts during package installs\nexit 101\n' |
    $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
fi
