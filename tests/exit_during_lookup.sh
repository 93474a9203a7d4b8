#!/usr/bin/env bash
# Closing the remote while the system's host-name lookup hangs ends the
# process at once. The lookup goes to a name server that never answers, on
# the loopback of a private network namespace, with a resolv.conf of its
# own bound over the real one in a private mount namespace. Needs root.
set -u
helper=$1
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "a private network namespace needs root"
command -v unshare >/dev/null && command -v ip >/dev/null || skip "needs unshare (util-linux) and ip (iproute2)"
if ! said=$(unshare --net --mount true 2>&1); then
  # unshare makes the new mounts private from the root down, which a root
  # that is no mount point of its own (a chroot) refuses.
  case $said in
    *propagation*) skip "no private mount namespace here: its root is no mount point of its own (a chroot)" ;;
    *) skip "no private namespaces here: $said" ;;
  esac
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$helper" "$work/lookupexit"
printf '[Box1]\r\nIP=receiver.example\r\n' >"$work/lookupexit.ini"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$work/resolv.conf"
export work
# The name server and the remote start as fast as the machine lets them
# (under emulation, on busy CPUs, seconds): the one bound is from the
# close, the event it is about, to the end.
unshare --net --mount bash -c '
  set -eu
  ip link set lo up
  mount --bind "$work/resolv.conf" /etc/resolv.conf
  touch "$work/ready"
  "$work/lookupexit" dns "$work/queries" >"$work/dns.out" &
  dns=$!
  while kill -0 $dns 2>/dev/null && ! grep -q listening "$work/dns.out"; do sleep 0.1; done
  grep -q listening "$work/dns.out" || exit 0
  "$work/lookupexit" >"$work/remote.out" 2>&1
  date +%s%3N >"$work/ended"
  kill $dns
' 2>"$work/namespace.err"
[ -e "$work/ready" ] || skip "the private network and mount namespace could not be set up here"
grep -q listening "$work/dns.out" 2>/dev/null || skip "no name server could listen on the namespace's loopback"
cat "$work/remote.out"
grep -q "lookup running: yes" "$work/remote.out" || { echo "no lookup was running when the window closed"; exit 1; }
[ -s "$work/queries" ] || { echo "the name server got no query"; exit 1; }
closing=$(sed -n 's/^closing at \([0-9]*\) ms$/\1/p' "$work/remote.out")
[ -n "$closing" ] && [ -s "$work/ended" ] || { echo "the window was never closed"; exit 1; }
elapsed=$(( $(cat "$work/ended") - closing ))
echo "ended ${elapsed} ms after the close, during the lookup"
# The lookup would hang 30 s; an emulated program on busy CPUs ends in a
# few.
[ "$elapsed" -lt 10000 ] || { echo "the process did not end promptly"; exit 1; }
