#!/usr/bin/env bash
# The set-up commands' package check counts a package only as the
# machine's own architecture has it, or as one for all: another's, such as
# an arm64 qt6-base-dev beside an amd64 system, builds nothing here. Run
# with dpkg-query and id answering as this test says.
source "$(dirname "$0")/../scripts/common.sh"
fake=$(mktemp -d)
on_exit "rm -rf '$fake'"
cat >"$fake/dpkg-query" <<FAKE
#!/bin/sh
# The last argument is the package asked about.
for p; do :; done
case \$p in
  cmake) echo "install ok installed $NATIVE_ARCH" ;;
  fonts-dejavu-core) echo "install ok installed all" ;;
  qt6-base-dev) echo "install ok installed other-arch" ;;
  ninja-build) echo "deinstall ok config-files $NATIVE_ARCH" ;;
  *) exit 1 ;;
esac
FAKE
printf '#!/bin/sh\necho 1000\n' >"$fake/id"
chmod +x "$fake/dpkg-query" "$fake/id"
status=0
said=$(PATH=$fake:$PATH need_packages cmake fonts-dejavu-core qt6-base-dev ninja-build zip 2>&1) || status=$?
echo "$said"
[ "$status" -eq 1 ] || { echo "the check went on (status $status)"; exit 1; }
grep -qx 'These Debian packages are missing: qt6-base-dev ninja-build zip' <<<"$said" ||
  { echo "not the packages missing here"; exit 1; }
# The command it gives, run as given (through sudo or su, faked), fetches
# the package lists first, as a fresh machine needs, then installs just
# the missing ones.
given=$(sed -n 's/^  \(sudo\|su\) /\1 /p' <<<"$said")
[ -n "$given" ] || { echo "no command to run as root"; exit 1; }
cat >"$fake/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
cat >"$fake/su" <<'FAKE'
#!/bin/sh
[ "$1" = -c ] && exec sh -c "$2"
exit 1
FAKE
cat >"$fake/apt-get" <<FAKE
#!/bin/sh
echo "\$*" >>"$fake/apt-get.log"
FAKE
chmod +x "$fake/sudo" "$fake/su" "$fake/apt-get"
PATH=$fake:$PATH eval "$given"
ran=$(cat "$fake/apt-get.log")
[ "$ran" = "update
install -y --no-install-recommends qt6-base-dev ninja-build zip" ] ||
  { echo "the command given ran apt-get as: $ran"; exit 1; }
