#!/usr/bin/env bash
# The programs a download holds are built hardened as Debian 12 builds its
# own packages (dpkg-buildflags with hardening=+all): one line per program
# and property, and a failure naming each that is missing.
#   ELF (the Linux bundles): PIE, a stack that cannot run code, RELRO with
#   every symbol bound at start (BIND_NOW), the stack protector, fortified
#   libc calls.
#   PE (the Windows ZIP): ASLR (high entropy) and DEP on every file; the
#   stack protector on the program.
#   hardening.sh ARCHIVE
source "$(dirname "$0")/../scripts/common.sh"
archive=$1
work=$(mktemp -d)
on_exit "rm -rf '$work'"
case $archive in
  *.zip) unzip -q "$archive" -d "$work" ;;
  *) tar -xzf "$archive" -C "$work" ;;
esac

missing=0
# has PROGRAM PROPERTY TEST...: one line, the property there or missing.
has() {
  local program=$1 property=$2
  shift 2
  if "$@"; then
    echo "  $program: $property"
  else
    echo "  $program: NO $property"
    missing=$((missing + 1))
  fi
}

elf() {
  local file=$1 name headers dynamic symbols
  name=${file#"$work"/}
  headers=$(readelf -lhW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  has "$name" "PIE" grep -q 'Flags:.*PIE' <<<"$dynamic"
  has "$name" "a stack that cannot run code" eval "grep -q 'GNU_STACK' <<<\"\$headers\" && ! grep 'GNU_STACK' <<<\"\$headers\" | grep -q 'RWE'"
  has "$name" "RELRO" grep -q 'GNU_RELRO' <<<"$headers"
  has "$name" "BIND_NOW" grep -Eq 'BIND_NOW|Flags:.* NOW' <<<"$dynamic"
  has "$name" "the stack protector (__stack_chk_fail)" grep -q ' __stack_chk_fail' <<<"$symbols"
  has "$name" "fortified calls (*_chk)" grep -Eq ' __[a-z_0-9]+_chk(@| |$)' <<<"$symbols"
}

pe() {
  local file=$1 name headers
  name=${file#"$work"/}
  headers=$(x86_64-w64-mingw32-objdump -p "$file")
  has "$name" "ASLR (DYNAMIC_BASE)" grep -q 'DYNAMIC_BASE' <<<"$headers"
  has "$name" "ASLR, high entropy (HIGH_ENTROPY_VA)" grep -q 'HIGH_ENTROPY_VA' <<<"$headers"
  has "$name" "DEP (NX_COMPAT)" grep -q 'NX_COMPAT' <<<"$headers"
  case $name in
    */vxremote.exe) has "$name" "the stack protector (__stack_chk_fail)" grep -q '__stack_chk_fail' <<<"$headers" ;;
  esac
}

echo "$(basename "$archive"):"
found=0
while IFS= read -r -d '' file; do
  case $(head -c 4 "$file" | od -An -c | tr -d ' ') in
    177ELF) elf "$file"; found=$((found + 1)) ;;
    MZ*) pe "$file"; found=$((found + 1)) ;;
  esac
done < <(find "$work" -type f \( -name '*.dll' -o -name '*.exe' -o -perm -u+x \) -print0 | sort -z)
[ "$found" -gt 0 ] || { echo "no program in $archive"; exit 1; }
[ "$missing" -eq 0 ] || { echo "$missing properties missing"; exit 1; }
echo "every program hardened"
