#!/usr/bin/env bash
# Runs before apt installs inn2. INN's package set-up (innconfval in inn2's postinst) fails on a
# machine whose host name does not resolve to a fully qualified name, as in most containers. INN
# reads its own name from "domain:" in /etc/news/inn.conf when that is set, so this installs
# inn2-inews (which owns inn.conf and has no set-up of its own) first and gives it a domain; inn2
# itself then configures cleanly. A half-configured inn2 left by an earlier attempt is finished.
# The system's INN is never started: policy-rc.d (pre-install.sh) denies it, and the tests run
# private instances. Safe to run again.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
conf=/etc/news/inn.conf
domain=zelkor.test

state() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }

# A machine that knows its fully qualified name needs no domain setting.
if ! hostname --fqdn 2>/dev/null | grep -q '\.'; then
  if [ ! -f "$conf" ]; then
    if ! apt-cache policy inn2-inews 2>/dev/null | grep -q 'Candidate: [0-9]'; then
      $SUDO apt-get update -qq
    fi
    $SUDO apt-get install -y -qq --no-install-recommends inn2-inews
  fi
  if ! grep -Eq '^domain:[[:space:]]*[^[:space:]]' "$conf"; then
    if grep -Eq '^#?domain:' "$conf"; then
      $SUDO sed -i -E "0,/^#?domain:.*/s//domain:                      $domain/" "$conf"
    else
      echo "domain:                      $domain" | $SUDO tee -a "$conf" >/dev/null
    fi
  fi
fi

# The set-up gives the pseudo-user usenet a mail alias and runs newaliases for it, which fails while
# the mail transport has no configuration of its own (Postfix as pre-install.sh installs it). With
# the alias already there, the set-up leaves the mail system alone. A missing /etc/aliases is made
# as Postfix's own set-up would make it (which then keeps it), plus that alias.
if ! getent passwd usenet >/dev/null; then
  if [ ! -f /etc/aliases ]; then
    printf '# See man 5 aliases for format\npostmaster:    root\nusenet: root\n' | $SUDO tee /etc/aliases >/dev/null
  elif ! grep -q '^usenet:' /etc/aliases; then
    echo "usenet: root" | $SUDO tee -a /etc/aliases >/dev/null
  fi
fi

# An earlier install that failed at this point is completed now.
if state inn2 | grep -q 'half-configured\|unpacked'; then
  $SUDO dpkg --configure inn2
fi
