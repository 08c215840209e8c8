#!/bin/sh
# IBBSMOVE.BAT for a binkd mailer (Bink-style outbound).
#
# lynter runs this from the game directory with two arguments:
#   $1  the packet's DOS path, e.g. C:\srv\bbs\orb\OUTZIP\NODE1.ZIP (the file is OUTZIP/NODE1.ZIP here)
#   $2  the address of the receiving BBS, e.g. 1:100/2 (zone:net/node, optionally .point and @domain)
# It moves the packet into a spool directory under a name of its own and attaches it to the receiver
# in binkd's outbound ("^" in the flow file: binkd deletes the file once it is sent).
#
# The outbound is the one binkd uses for the address: the "domain" line of binkd.cfg names the main
# outbound and the default zone; the default zone's mail goes to that directory, another zone's to the
# directory of the same name with the zone as three hexadecimal digits added (outb.002 for zone 2).
# An address with @domain uses that domain's line, others the first domain line, as binkd does.
#
# Settings (environment, or edit the defaults):
#   ORB_BINKD_CFG  binkd's configuration, read for its domain lines      (/etc/binkd/binkd.cfg)
#   ORB_OUTBOUND   the main outbound instead of the domain line's        (unset: from binkd.cfg)
#   ORB_ZONE       the default zone that goes with ORB_OUTBOUND          (unset: the address's zone)
#   ORB_SPOOL      where packets wait until binkd has sent them; binkd must be allowed to delete them
#                                                                        (/var/spool/ftn/orbalon)
#   ORB_FLAVOUR    flo (normal), clo (crash), dlo (direct), hlo (hold: the receiver polls)   (flo)
#
# On any failure it says why on standard error and ends with exit code 1, and the packet is back in
# OUTZIP, where the next lynter run that sends to this address finds it and hands it on again.
set -u
# binkd (another user, in the group of the outbound and the spool) rewrites and deletes what this makes.
umask 002
CFG=${ORB_BINKD_CFG:-/etc/binkd/binkd.cfg}
SPOOL=${ORB_SPOOL:-/var/spool/ftn/orbalon}
FLAVOUR=${ORB_FLAVOUR:-flo}

fail() { echo "IBBSMOVE.BAT: $*" >&2; exit 1; }

name=${1##*\\}
packet="OUTZIP/$name"
[ -f "$packet" ] || fail "no packet $packet"
case "$FLAVOUR" in flo|clo|dlo|hlo|ilo) ;; *) fail "ORB_FLAVOUR must be flo, clo, dlo, hlo or ilo: $FLAVOUR" ;; esac

# zone:net/node[.point][@domain]
addr=$2
domain=
case "$addr" in *@*) domain=${addr#*@}; addr=${addr%%@*} ;; esac
zone=${addr%%:*}; rest=${addr#*:}
net=${rest%%/*}; rest=${rest#*/}
node=${rest%%.*}; point=0
case "$rest" in *.*) point=${rest#*.} ;; esac
case "$addr" in *:*/*) ;; *) fail "not an address: $2" ;; esac
for v in "$zone" "$net" "$node" "$point"; do
  case "$v" in ''|*[!0-9]*) fail "not an address: $2" ;; esac
done

# binkd's domain lines: "domain NAME OUTBOUND DEFAULTZONE" and "domain NAME alias-for OTHER", also in
# files that binkd.cfg includes.
domain_line() {  # $1: the domain's name, or empty for the first domain; prints "OUTBOUND ZONE"
  files=$CFG
  # shellcheck disable=SC2013  # include names hold no blanks
  for inc in $(awk 'tolower($1) == "include" { print $2 }' "$CFG"); do files="$files $inc"; done
  # shellcheck disable=SC2086
  awk -v want="$1" '
    tolower($1) != "domain" { next }
    tolower($3) == "alias-for" { alias[tolower($2)] = tolower($4); next }
    { n = tolower($2); out[n] = $3; zone[n] = $4; if (first == "") first = n }
    END {
      d = want == "" ? first : tolower(want)
      if (d in alias) d = alias[d]
      if (d in out) print out[d], zone[d]
    }' $files 2>/dev/null
}

if [ -n "${ORB_OUTBOUND:-}" ]; then
  main=$ORB_OUTBOUND
  default_zone=${ORB_ZONE:-$zone}
else
  [ -r "$CFG" ] || fail "cannot read $CFG (set ORB_BINKD_CFG, or ORB_OUTBOUND and ORB_ZONE)"
  line=$(domain_line "$domain")
  [ -n "$line" ] || fail "no domain line${domain:+ for $domain} in $CFG"
  main=${line% *}
  default_zone=${line##* }
fi
main=${main%/}
case "$default_zone" in ''|*[!0-9]*) fail "the default zone is not a number: $default_zone" ;; esac
if [ "$zone" = "$default_zone" ]; then
  outbound=$main
else
  outbound=$main.$(printf '%03x' "$zone")
fi
flow=$(printf '%04x%04x' "$net" "$node")
if [ "$point" != 0 ]; then
  outbound=$outbound/$flow.pnt
  flow=$(printf '%08x' "$point")
fi
mkdir -p "$outbound" || fail "cannot make the outbound $outbound"
mkdir -p "$SPOOL" || fail "cannot make the spool $SPOOL"

# A name of its own in the spool: NODE1.001, NODE1.002, ... (lynter's inbound runs take any extension).
# The number goes on from the last packet's (kept in .sequence), not from the first free name: binkd
# renames a file that arrives while one of its name still waits in the receiver's inbound, to a name
# that is no DOS name and that no inbound run sees. mv -n never replaces a file that waits in the spool.
base=${name%.*}
n=$(cat "$SPOOL/.sequence" 2>/dev/null)
case "$n" in ''|*[!0-9]*) n=0 ;; esac
tries=0
spooled=
while [ "$tries" -lt 1000 ]; do
  tries=$((tries + 1))
  n=$(( (n + 1) % 1000 ))
  candidate="$SPOOL/$base.$(printf %03d "$n")"
  [ -e "$candidate" ] && continue
  if mv -n "$packet" "$candidate" 2>/dev/null && [ ! -e "$packet" ]; then spooled=$candidate; break; fi
  [ -e "$packet" ] || fail "$packet went missing while it was moved to $SPOOL"
  [ -e "$candidate" ] || fail "cannot move $packet into $SPOOL"
done
[ -n "$spooled" ] || fail "no free name for $base in $SPOOL"
case "$spooled" in /*) ;; *) spooled=$(pwd)/$spooled ;; esac

# The flow file is changed only while its busy flag is ours, as every program of a Bink-style outbound
# does; binkd holds the flag while it talks to the node.
bsy="$outbound/$flow.bsy"
tries=0
until (set -C; echo $$ >"$bsy") 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -ge "${ORB_BSY_WAIT:-60}" ]; then
    mv "$spooled" "$packet"
    fail "the outbound of $2 stays busy ($bsy)"
  fi
  sleep 1
done
if ! echo "^$spooled" >>"$outbound/$flow.$FLAVOUR"; then
  rm -f "$bsy"
  mv "$spooled" "$packet" || fail "cannot write $outbound/$flow.$FLAVOUR; the packet waits in $spooled"
  fail "cannot write $outbound/$flow.$FLAVOUR"
fi
rm -f "$bsy"
echo "$n" >"$SPOOL/.sequence" || echo "IBBSMOVE.BAT: cannot write $SPOOL/.sequence" >&2
