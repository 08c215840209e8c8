#!/bin/sh
# Installs the Debian packages the build and the test suite need, or says which are missing.
# Usage: scripts/deps.sh [demo]
PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev zlib1g-dev libsodium-dev"
if [ "$1" != "demo" ]; then
  # The interoperability and terminal tests run real archivers, a terminal multiplexer and a mailer;
  # the league's web page is looked at in a headless browser, with a font that has the box characters.
  PACKAGES="$PACKAGES unzip zip python3 libarchive-tools p7zip-full tmux binkd logrotate libbenchmark-dev groff-base strace time"
  PACKAGES="$PACKAGES chromium fonts-dejavu-core"
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends $missing >/dev/null || {
    apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null; } || exit 1
  exit 0
fi
echo "Missing packages. Run as root:"
echo "  apt-get install -y$missing"
exit 1
