#!/usr/bin/env bash
# The programs a download holds are built hardened as the newest
# distributions build their packages: one line per program and property,
# and a failure naming each that is missing.
#   ELF (the Linux bundles): Debian's own hardening-check (devscripts) with
#   no "no" in its answer (control-flow protection aside: Debian 12's C
#   start files carry no mark for it, so no program linked with them has
#   it): PIE, the stack protector, fortified calls, RELRO, BIND_NOW; and,
#   read off the program itself, a stack that cannot run code, stack clash
#   protection in every unit's recorded compiler switches, and fortify
#   level 3: a checked memory call whose buffer size is computed at run
#   time, which level 2 never makes.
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

# Whether a call to __memcpy_chk, __memmove_chk or __memset_chk is given a
# buffer size that is no constant: the last instruction before it that sets
# that argument (rcx on x86-64, x3 on AArch64) moves no immediate into it.
sized_at_run_time() {
  local objdump=$1 file=$2 arch=$3
  "$objdump" -d --no-show-raw-insn "$file" | awk -v arch="$arch" '
    function sets_size(ins,   n, p, f) {
      if (arch == "x86") { n = split(ins, p, ","); return p[n] ~ /^%(rcx|ecx)$/ }
      split(ins, f, /[ \t,]+/); return f[2] == "x3" || f[2] == "w3"
    }
    { ins = $0; if (!sub(/^ *[0-9a-f]+:\t/, "", ins)) next }
    ins ~ /<__mem(cpy|move|set)_chk@plt>/ {
      constant = arch == "x86" ? last ~ /^mov +\$/ : last ~ /^mov\t[xw]3, #/
      if (last != "" && !constant) found++
      last = ""; next }
    ins ~ /^(call|bl)[ \t]/ { last = ""; next }
    sets_size(ins) { last = ins }
    END { exit found ? 0 : 1 }'
}

elf() {
  local file=$1 name headers said switches objdump=objdump arch=x86
  name=${file#"$work"/}
  headers=$(readelf -lhW "$file")
  if grep -q 'Machine:.*AArch64' <<<"$headers"; then
    objdump=aarch64-linux-gnu-objdump arch=arm
  fi
  said=$(hardening-check --nocfprotection "$file" 2>&1 || true)
  sed -n 's/^ \(.*\)$/  '"${name//\//\\/}"': hardening-check: \1/p' <<<"$said"
  has "$name" "hardening-check finds nothing missing" eval '! grep -v "(ignored)" <<<"$said" | grep -q ": no"'
  has "$name" "a stack that cannot run code" eval "grep -q 'GNU_STACK' <<<\"\$headers\" && ! grep 'GNU_STACK' <<<\"\$headers\" | grep -q 'RWE'"
  switches=$(readelf -p .GCC.command.line "$file" 2>/dev/null | grep -E '^ +\[' || true)
  has "$name" "stack clash protection (every unit compiled with -fstack-clash-protection)" \
    eval '[ -n "$switches" ] && ! grep -v -q -- "-fstack-clash-protection" <<<"$switches"'
  has "$name" "fortify level 3 (a checked memory call sized at run time)" sized_at_run_time "$objdump" "$file" "$arch"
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
