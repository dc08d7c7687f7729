#!/usr/bin/env bash
# The released program carries the protections its field expects, read off
# the binary itself: a random load address (static-pie), read-only
# relocations bound at start (RELRO, BIND_NOW), a non-executable stack, stack
# canaries and fortified library calls. Debian's hardening-check misreads
# static binaries (it looks at undefined symbols), so readelf and objdump it
# is. A stripped x86-64 binary (the packaged one) has no symbols: its
# canaries are seen in the code, reading the guard at %fs:0x28. For another
# architecture (arm64) the same binutils read the headers, and the symbols
# of an unstripped build show the canaries and the fortified calls.
#
# usage: hardened.sh PROGRAM
set -u
program=$1
failures=0
check() { # DESCRIPTION, then the command that must succeed
    local description=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok: $description"
    else
        echo "FAIL: $program: $description"
        failures=$((failures + 1))
    fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readelf -hW "$program" >"$work/header"
readelf -dW "$program" >"$work/dynamic"
readelf -lW "$program" >"$work/segments"
x86=""
grep -q 'Machine: *Advanced Micro Devices X86-64' "$work/header" && x86=1
[ -n "$x86" ] && objdump -d --no-show-raw-insn "$program" >"$work/code"

check "position-independent (loads at a random address)" grep -q 'Type: *DYN' "$work/header"
check "static: no interpreter, no shared library" \
    bash -c "! grep -q -e INTERP -e NEEDED '$work/segments' '$work/dynamic'"
check "RELRO" grep -q GNU_RELRO "$work/segments"
check "BIND_NOW" grep -q -E 'BIND_NOW|Flags: .*NOW' "$work/dynamic"
check "non-executable stack" grep -q -E 'GNU_STACK .* RW  ' "$work/segments"
[ -n "$x86" ] && check "stack canaries" grep -q -E 'mov +%fs:0x28,' "$work/code"
if nm "$program" >"$work/symbols" 2>/dev/null && [ -s "$work/symbols" ]; then
    if [ -n "$x86" ]; then
        # glibc's own functions have canaries anyway: look at the program's.
        # The average's text goes through a local buffer.
        objdump -d --no-show-raw-insn --disassemble=_ZN10PageStreamlsEd "$program" >"$work/ours"
        check "a canary in the program's own code (PageStream::operator<<(double))" \
            grep -q -E 'mov +%fs:0x28,' "$work/ours"
    else
        check "stack canaries (__stack_chk_guard)" grep -q -w __stack_chk_guard "$work/symbols"
    fi
    check "fortified calls (__snprintf_chk)" grep -q -w __snprintf_chk "$work/symbols"
elif [ -z "$x86" ]; then
    # The unstripped build of the same code is checked for them instead.
    echo "(stripped, not x86-64: canaries and fortified calls not visible)"
fi
[ "$failures" -eq 0 ]
