#!/bin/bash
# A small network in a fresh folder: one hub and two nodes, each a game directory of its own, and a
# stand-in for the mailer that delivers every packet into the receiving BBS's INBOUND directory.
# One scripted round runs through the real programs; the script then shows what a sysop would look at
# and ends with exit code 0 only if all three BBSes hold the same games, scores and bulletin.
#
#   scripts/demo.sh [BIN_DIR [DEMO_DIR]]     (make demo runs it with build/bin and build/demo)
set -eu

BIN=$(cd "${1:-build/bin}" && pwd)
DEMO=${2:-build/demo}
PASSWORD=${DEMO_PASSWORD:-Orbit7}
export PATH="$BIN:$PATH"
export SHELL=/bin/sh

rm -rf "$DEMO"
mkdir -p "$DEMO"
DEMO=$(cd "$DEMO" && pwd)

# Lines given as arguments, written with CR LF as the DOS programs expect.
crlf() { printf '%s\r\n' "$@"; }

# The sample game configuration of examples/; line 2 is the BBS's name ($3), line 35 the winning score ($2).
EXAMPLES=$(cd "$(dirname "$0")/../examples" && pwd)
write_orbcfg() {
  awk -v score="$2" -v name="$3" \
    'NR == 2 { printf "%s\r\n", name; next } NR == 35 { printf "%s\r\n", score; next } { print }' \
    "$EXAMPLES/ORB.CFG" >"$1/ORB.CFG"
}

# IBBS.CFG: to address, packet name, inbound directory, password, log file, own address.
write_ibbscfg() {
  crlf "$2" "$3" "$4" "$PASSWORD" "LYNTER.LOG" "$5" >"$1/IBBS.CFG"
}

# A game: ORBnn.DAT whose line 134 holds the age, and its .LOG and .MSG.
write_game() {
  local dir=$1 n=$2 age=$3 tag=$4 i
  {
    for i in $(seq 1 133); do printf 'game %s state line %d\r\n' "$n" "$i"; done
    printf '%d\r\n' "$age"
    printf 'last move on %s\r\n' "$tag"
  } >"$dir/ORB$n.DAT"
  crlf "Game $n log, last written on $tag" >"$dir/ORB$n.LOG"
  crlf "Game $n messages from $tag" >"$dir/ORB$n.MSG"
}

# The mailer stand-in: IBBSMOVE.BAT gets the packet's DOS path and the receiver's address, and moves
# the packet (OUTZIP/ plus the name after the last backslash) into that BBS's inbound directory under a
# name of its own, as a mailer does when several packets of one name arrive.
write_ibbsmove() {
  cat >"$1/IBBSMOVE.BAT" <<EOF
#!/bin/sh
packet="OUTZIP/\${1##*\\\\}"
case "\$2" in
  1:100/1) to="$DEMO/hub/INBOUND" ;;
  1:100/2) to="$DEMO/node1/INBOUND" ;;
  1:100/3) to="$DEMO/node2/INBOUND" ;;
  *) echo "IBBSMOVE.BAT: no route to \$2" >&2; exit 1 ;;
esac
base=\$(basename "\$packet" .ZIP)
n=0
while [ -e "\$to/\$base.\$n" ]; do n=\$((n + 1)); done
mv "\$packet" "\$to/\$base.\$n"
echo "mailer: \$packet -> \$2 (\$to/\$base.\$n)" >>"$DEMO/mailer.log"
EOF
  chmod 755 "$1/IBBSMOVE.BAT"
}

setup_bbs() {
  local name=$1 to=$2 packet=$3 own=$4
  mkdir -p "$DEMO/$name/INBOUND"
  write_orbcfg "$DEMO/$name" 1000 "$name"
  write_ibbscfg "$DEMO/$name" "$to" "$packet" INBOUND "$own"
  write_ibbsmove "$DEMO/$name"
}

setup_bbs hub 1:100/1 HUB 1:100/1
setup_bbs node1 1:100/1 NODE1 1:100/2
setup_bbs node2 1:100/1 NODE2 1:100/3
crlf "; the nodes of this hub: address ; packet name" "1:100/2 ; TONODE1" "1:100/3 ; TONODE2" \
  >"$DEMO/hub/ROUTE.CFG"

# Every BBS starts with games 1 and 2 at the same age; the hub keeps the score list and the template.
for bbs in hub node1 node2; do
  write_game "$DEMO/$bbs" 01 40 "the hub"
  write_game "$DEMO/$bbs" 02 25 "the hub"
done
crlf 950 Zed "Orion Outpost" 400 Amy "Blue Moon BBS" 120 Bo "Harbour Lights" >"$DEMO/hub/WINNERS.ORB"
{
  printf '\033[2J\033[1;33m  Orbalon Hall of Fame\r\n\033[0m\r\n'
  printf '  1. 11111111111111111 of UUUUUUUUUUUUUUUUU  won AAAAAAAAAAAAAAAAA\r\n'
  printf '  2. 22222222222222222 of VVVVVVVVVVVVVVVVV  won BBBBBBBBBBBBBBBBB\r\n'
  printf '  3. 33333333333333333 of WWWWWWWWWWWWWWWWW  won CCCCCCCCCCCCCCCCC\r\n'
  printf '  4. 44444444444444444 of XXXXXXXXXXXXXXXXX  won DDDDDDDDDDDDDDDDD\r\n'
  printf '  5. 55555555555555555 of YYYYYYYYYYYYYYYYY  won EEEEEEEEEEEEEEEEE\r\n'
  printf '  6. 66666666666666666 of ZZZZZZZZZZZZZZZZZ  won FFFFFFFFFFFFFFFFF\r\n'
} >"$DEMO/hub/LAU.ANS"

# Node 1's players: a new game (local number 9) waits for a number, game 1 moved on, scores changed.
write_game "$DEMO/node1" 09 1 "node 1"
write_game "$DEMO/node1" 01 41 "node 1"
crlf 75 Zed "Orion Outpost" 60 Kim "Node One BBS" >"$DEMO/node1/UPDSCORE.ORB"
crlf N 9 U 1 S >"$DEMO/node1/LYNTER.\$\$\$"

# What each BBS holds before the round.
games_of() {
  local f out=""
  for f in "$DEMO/$1"/ORB[0-9]*.DAT; do
    out="$out $(basename "$f" .DAT | sed 's/^ORB//') (age $(sed -n 134p "$f" | tr -d '\r'))"
  done
  echo "${out# }"
}
players_of() { paste -d' ' - - - <"$1" | tr -d '\r' | sed 's/^\([-0-9]*\) \([^ ]*\) \(.*\)$/\2 of \3: \1/' | paste -sd';' | sed 's/;/; /g'; }

echo "This demo plays one round of Orbalon's link on one machine: a hub (1:100/1) and two nodes"
echo "(1:100/2, 1:100/3), each a game directory of its own in $DEMO, and a stand-in for the mailer."
echo
echo "Before the round:"
for bbs in hub node1 node2; do echo "  $bbs: games $(games_of "$bbs")"; done
echo "  hub: master score list: $(players_of "$DEMO/hub/WINNERS.ORB")"
echo "  node1: its players played game 1 and applied for a new game (local number 9);"
echo "         score gains waiting to be sent: $(players_of "$DEMO/node1/UPDSCORE.ORB")"
echo

# One step of the round: a line saying what is about to happen, the run, then the log lines in which
# the run says what it decided.
step() {
  local bbs=$1 what=$2
  shift 2
  local before
  before=0
  [ -f "$DEMO/$bbs/LYNTER.LOG" ] && before=$(wc -l <"$DEMO/$bbs/LYNTER.LOG")
  echo "* $what"
  echo "  ($bbs: lynter $*)"
  (cd "$DEMO/$bbs" && lynter "$@" >/dev/null)
  tail -n +"$((before + 1))" "$DEMO/$bbs/LYNTER.LOG" | tr -d '\r' |
    grep -E 'Importing|not imported|Valid Key|Invalid|Error|Hall of Fame|Executing IBBSMOVE' |
    sed "s/^ */    $bbs: /"
}

step node1 "Node 1 sends its changed game 1, the new game application and its score gains to the hub." OUT
step hub "The hub takes node 1's packet in: numbers the application, takes newer games, adds the scores, and sends the result to every node." INHUB 'INBOUND\*.*'
step node1 "Node 1 takes in what the hub sent back." IN 'INBOUND\*.*'
step node2 "Node 2, which sent nothing, takes in the same." IN 'INBOUND\*.*'
echo
echo "What each BBS's sysop would look at:"

show() { printf '\n---- %s\n' "$1"; }
for bbs in node1 hub node2; do
  show "$bbs: activity log (LYNTER.LOG)"
  tr -d '\r' <"$DEMO/$bbs/LYNTER.LOG"
done
show "mailer"
cat "$DEMO/mailer.log"
for bbs in hub node1 node2; do
  show "$bbs: games (number, age on line 134)"
  for f in "$DEMO/$bbs"/ORB[0-9]*.DAT; do
    printf '  %-10s age %s\n' "$(basename "$f")" "$(sed -n 134p "$f" | tr -d '\r')"
  done
done
show "hub: master score list WINNERS.ORB (score, name, info)"
paste - - - <"$DEMO/hub/WINNERS.ORB" | tr -d '\r' | sed 's/^/  /'
show "hub: Hall of Fame LAU.DAT (name, info, date)"
paste - - - <"$DEMO/hub/LAU.DAT" | tr -d '\r' | sed 's/^/  /'
show "node2: bulletin BULLETIN.ANS (escape codes shown as ^[)"
cat -v "$DEMO/node2/BULLETIN.ANS" | sed 's/\^M$//'

# Converged: the same games, score list and bulletin everywhere, nothing left in transit.
problems=0
fail() { echo "NOT CONVERGED: $*"; problems=$((problems + 1)); }
for bbs in node1 node2; do
  for f in "$DEMO/hub"/ORB[0-9]*.* "$DEMO/hub/WINNERS.ORB" "$DEMO/hub/BULLETIN.ANS"; do
    cmp -s "$f" "$DEMO/$bbs/$(basename "$f")" || fail "$bbs differs from the hub in $(basename "$f")"
  done
  for f in "$DEMO/$bbs"/ORB[0-9]*.*; do
    [ -e "$DEMO/hub/$(basename "$f")" ] || fail "$bbs holds $(basename "$f"), the hub does not"
  done
done
[ -e "$DEMO/hub/ORB03.DAT" ] || fail "the new game was not numbered 3"
[ -e "$DEMO/node1/ORB09.DAT" ] && fail "node 1 still holds its application under its own number"
for bbs in hub node1 node2; do
  [ -z "$(ls -A "$DEMO/$bbs/INBOUND")" ] || fail "$bbs has packets left in INBOUND"
  [ -z "$(ls -A "$DEMO/$bbs/INFILES")" ] || fail "$bbs has files left in INFILES"
done
echo
show "hub: lynter STATUS"
(cd "$DEMO/hub" && lynter STATUS)
(cd "$DEMO/hub" && lynter STATUS --html "$DEMO/web" >/dev/null)
echo
if [ "$problems" = 0 ]; then
  echo "The network converged: every BBS holds the same games, master score list and bulletin."
  echo "(Everything is in $DEMO.)"
  echo "The hub's league page: $DEMO/web/index.html"
  exit 0
fi
exit 1
