#!/usr/bin/env bash
# The web mail benchmark: one CGI request of zelkor behind a private lighttpd (tests/integration/
# web_server.py) in front of a private Dovecot, measured with ab (apache2-utils) at 1 and 16
# concurrent clients, beside lighttpd serving a static file of the same page's size (the floor):
#
#   list   the POP3 mailbox list page of a mailbox of BENCH_COUNT messages (500 by default)
#   view   the view page of a message with a BENCH_MIB MiB attachment (5 by default), which the
#          request saves into the user's folder and links
#
# Requests per second come from ab; the peak memory of one request from /usr/bin/time, running
# the same request's CGI program once by itself with the environment the web server gives it.
#
#   bench/web/run.sh [ZELKOR]     (default: $ZELKOR, else build/zelkor)
#
# Environment: BENCH_COUNT, BENCH_MIB, BENCH_REQUESTS (requests per ab run, default 40). Needs
# root for the Dovecot fixture.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
zelkor=${1:-${ZELKOR:-$root/build/zelkor}}
for tool in ab /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/packages/web.txt)" >&2; exit 2; }
done
exec python3 "$here/bench.py" "$zelkor"
