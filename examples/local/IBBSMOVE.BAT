#!/bin/sh
# IBBSMOVE.BAT for trying the link on one machine, without a mailer: the packet is moved straight into
# the inbound directory of the receiving BBS. Edit the addresses and directories to your own.
#   $1  the packet's DOS path (the file is OUTZIP/ plus the name after the last backslash)
#   $2  the receiver's address
name=${1##*\\}
case "$2" in
  1:100/1) inbound=/srv/orbtest/hub/INBOUND ;;
  1:100/2) inbound=/srv/orbtest/node/INBOUND ;;
  *) echo "IBBSMOVE.BAT: no route to $2" >&2; exit 1 ;;
esac
# A name of its own for every packet, as a mailer gives them: NODE1.001, NODE1.002, ...
base=${name%.*}
n=1
while [ -e "$inbound/$base.$(printf %03d $n)" ]; do n=$((n + 1)); done
mv "OUTZIP/$name" "$inbound/$base.$(printf %03d $n)"
