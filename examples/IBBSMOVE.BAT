#!/bin/sh
# IBBSMOVE.BAT for a binkd mailer (Bink-style outbound).
#
# lynter runs this from the game directory with two arguments:
#   $1  the packet's DOS path, e.g. C:\srv\bbs\orb\OUTZIP\NODE1.ZIP (the file is OUTZIP/NODE1.ZIP here)
#   $2  the address of the receiving BBS, e.g. 1:100/2 (zone:net/node, optionally .point)
# It moves the packet into a spool directory under a name of its own and attaches it to the receiver
# in binkd's outbound as a file attach ("^" in the flow file: binkd deletes it once sent).
#
# Settings (environment, or edit the defaults):
#   ORB_OUTBOUND  binkd's outbound directory for the zone (the path of the "domain" line)
#   ORB_SPOOL     where packets wait until binkd has sent them
#   ORB_FLAVOUR   flo (normal), clo (crash), hlo (hold: wait for the receiver to poll)
set -eu
OUTBOUND=${ORB_OUTBOUND:-/var/spool/ftn/outb}
SPOOL=${ORB_SPOOL:-/var/spool/ftn/orbalon}
FLAVOUR=${ORB_FLAVOUR:-flo}

name=${1##*\\}
packet="OUTZIP/$name"
[ -f "$packet" ] || { echo "IBBSMOVE.BAT: no packet $packet" >&2; exit 1; }

# zone:net/node[.point] -> the Bink-style flow file name
addr=${2%@*}
zone=${addr%%:*}; rest=${addr#*:}
net=${rest%%/*}; rest=${rest#*/}
node=${rest%%.*}; point=0
case "$rest" in *.*) point=${rest#*.} ;; esac
for v in "$zone" "$net" "$node" "$point"; do
  case "$v" in ''|*[!0-9]*) echo "IBBSMOVE.BAT: not an address: $2" >&2; exit 1 ;; esac
done
flow=$(printf '%04x%04x' "$net" "$node")
if [ "$point" != 0 ]; then
  mkdir -p "$OUTBOUND/$flow.pnt"
  flow="$flow.pnt/$(printf '%08x' "$point")"
fi

# Packets of one name may follow each other before the receiver has taken in the first: give each an
# extension of its own, counting 000 to 999 (lynter's inbound runs take any extension).
mkdir -p "$SPOOL"
base=${name%.*}
n=$(cat "$SPOOL/.sequence" 2>/dev/null || echo 0)
case "$n" in ''|*[!0-9]*) n=0 ;; esac
n=$(( (n + 1) % 1000 ))
echo "$n" >"$SPOOL/.sequence"
spooled="$SPOOL/$base.$(printf %03d "$n")"
mv "$packet" "$spooled"
mkdir -p "$OUTBOUND"
echo "^$spooled" >>"$OUTBOUND/$flow.$FLAVOUR"
