#!/usr/bin/env bash
# The released programs carry the protections their field expects. What the
# binary shows is read off it: for the Linux program (cases elf_*) a random
# load address (static-pie), read-only relocations bound at start (RELRO,
# BIND_NOW), code in pages of its own, a non-executable stack, stack
# canaries, fortified library calls and indirect-branch landing pads; for the Windows program (cases pe_*) its
# imports, its ASLR and NX flags and its stack protector. Two protections
# leave nothing to see in this binary, stack-clash probes (no frame of the
# program is a page long) and the fortify level (3 and 1 call the same
# checking functions here): case build_flags reads them from the build's
# compile commands instead. One case a run (tests/lib/cases.sh).
#
# Debian's hardening-check misreads static binaries (it looks at undefined
# symbols), so binutils it is. A stripped x86-64 binary (the packaged one)
# has no symbols: its canaries are seen in the code, reading the guard at
# %fs:0x28. An unstripped i386 build shows them in its own code, read at
# %gs:0x14; for arm64 the symbols of an unstripped build show the canaries
# and the fortified calls. (The packages of the other architectures are
# read through their -dbgsym packages: tests/package/run.sh.)
#
# usage: hardened.sh CASE PROGRAM [COMPILE_COMMANDS]
set -u
# shellcheck source=tests/lib/cases.sh
source "$(dirname "$0")/../lib/cases.sh"
case_name=$1 program=$2 compile_commands=${3:-}
sources=$(cd "$(dirname "$0")/../.." && pwd)/src/
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() { # DESCRIPTION, then the command that must succeed
    local description=$1
    shift
    if "$@" >/dev/null 2>&1; then
        echo "ok: $description"
    else
        echo "FAIL: $program: $description"
        exit 1
    fi
}

# The Linux program.
elf() { # reads the headers; sets x86 and symbols for an x86-64 or unstripped binary
    readelf -hW "$program" >"$work/header" 2>/dev/null || skip_case "$program is not an ELF file"
    readelf -dW "$program" >"$work/dynamic"
    readelf -lW "$program" >"$work/segments"
    x86="" i386="" symbols=""
    grep -q 'Machine: *Advanced Micro Devices X86-64' "$work/header" && x86=1
    grep -q 'Machine: *Intel 80386' "$work/header" && i386=1
    if nm "$program" >"$work/symbols" 2>/dev/null && [ -s "$work/symbols" ]; then
        symbols=1
    fi
}
case_elf_pie_position_independent() {
    elf
    expect "position-independent (loads at a random address)" grep -q 'Type: *DYN' "$work/header"
}
case_elf_static() {
    elf
    expect "static: no interpreter, no shared library" \
        bash -c "! grep -q -e INTERP -e NEEDED '$work/segments' '$work/dynamic'"
}
case_elf_pie_relro_bind_now() {
    elf
    expect "RELRO" grep -q GNU_RELRO "$work/segments"
    expect "BIND_NOW" grep -q -E 'BIND_NOW|Flags: .*NOW' "$work/dynamic"
}
# Code in pages of its own: no page of the file that holds code also holds
# the headers or data, so that none of them is ever mapped executable (GNU
# ld's default on x86; the x86-64 program's lld is told so).
case_elf_separate_code() {
    elf
    [ -n "$x86$i386" ] || skip_case "the linker's own layout on this architecture"
    expect "code in pages of its own" python3 - "$work/segments" <<'PY'
import sys
loads = []
for line in open(sys.argv[1]):
    words = line.split()
    if words[:1] == ["LOAD"]:
        offset, size, flags = int(words[1], 16), int(words[4], 16), " ".join(words[6:-1])
        loads.append((offset // 4096, (offset + size - 1) // 4096, "E" in flags))
code = [pages for pages in loads if pages[2]]
other = [pages for pages in loads if not pages[2]]
sys.exit(0 if code and all(c[1] < o[0] or o[1] < c[0] for c in code for o in other) else 1)
PY
}
case_elf_nonexecutable_stack() {
    elf
    expect "non-executable stack" grep -q -E 'GNU_STACK .* RW  ' "$work/segments"
}
case_elf_stack_canaries() {
    elf
    if [ -n "$x86" ] && [ -n "$symbols" ]; then
        # glibc's own functions have canaries anyway: look at the program's.
        # The average's text goes through a local buffer.
        objdump -d --no-show-raw-insn --disassemble=_ZN10PageStreamlsEd "$program" >"$work/ours"
        expect "a canary in the program's own code (PageStream::operator<<(double))" \
            grep -q -E 'mov +%fs:0x28,' "$work/ours"
    elif [ -n "$x86" ]; then
        objdump -d --no-show-raw-insn "$program" >"$work/code"
        expect "stack canaries (the guard read at %fs:0x28)" grep -q -E 'mov +%fs:0x28,' "$work/code"
    elif [ -n "$i386" ] && [ -n "$symbols" ]; then
        # The guard is read at %gs:0x14, and a smashed frame calls
        # __stack_chk_fail_local: look at the program's own function.
        objdump -d --no-show-raw-insn --disassemble=_ZN10PageStreamlsEd "$program" >"$work/ours"
        expect "a canary in the program's own code (PageStream::operator<<(double))" \
            grep -q -E 'mov +%gs:0x14,' "$work/ours"
    elif [ -n "$symbols" ] && grep -q -w __stack_chk_guard "$work/symbols"; then
        expect "stack canaries (__stack_chk_guard)" true
    elif [ -n "$symbols" ]; then
        # A guard read from the thread pointer (s390x): the program's own
        # function calls __stack_chk_fail, in the target's objdump (OBJDUMP).
        "${OBJDUMP:-objdump}" -d --no-show-raw-insn --disassemble=_ZN10PageStreamlsEd "$program" \
            >"$work/ours" 2>/dev/null
        expect "a canary in the program's own code (PageStream::operator<<(double) calls __stack_chk_fail)" \
            grep -q '<__stack_chk_fail' "$work/ours"
    else
        skip_case "stripped and not x86-64: the unstripped build of the same code shows them"
    fi
}
case_elf_fortified_calls() {
    elf
    [ -n "$symbols" ] || skip_case "stripped: the unstripped build of the same code shows them"
    expect "fortified calls (__snprintf_chk)" grep -q -w __snprintf_chk "$work/symbols"
}
# -fcf-protection marks indirect-branch targets with endbr64. The kernel
# does not enforce them (Debian's static C library is not marked, so the
# program carries no IBT property): they are there for when it is.
case_elf_branch_landing_pads() {
    elf
    [ -n "$x86$i386" ] || skip_case "landing pads are an x86 instruction"
    local pad=endbr64
    [ -n "$i386" ] && pad=endbr32
    if [ -n "$symbols" ]; then
        objdump -d --no-show-raw-insn --disassemble=_ZN10PageStreamlsEd "$program" >"$work/ours"
        expect "$pad at the program's own functions (PageStream::operator<<(double))" \
            grep -q -w "$pad" "$work/ours"
    else
        objdump -d --no-show-raw-insn "$program" >"$work/code"
        expect "$pad landing pads" grep -q -w "$pad" "$work/code"
    fi
}
case_build_flags() {
    [ -f "$compile_commands" ] || skip_case "no compile commands given"
    local flag control_flow=()
    elf
    # Control-flow protection where the processor has it.
    if [ -n "$x86$i386" ]; then
        control_flow=(-fcf-protection)
    elif grep -q 'Machine: *AArch64' "$work/header"; then
        control_flow=(-mbranch-protection=standard)
    fi
    for flag in -fstack-clash-protection -D_FORTIFY_SOURCE=3 -fstack-protector-strong "${control_flow[@]}"; do
        # Every source of the program, not only some.
        expect "$flag in every compile command of src/" python3 - "$compile_commands" "$flag" "$sources" <<'PY'
import json, sys
commands = [c for c in json.load(open(sys.argv[1])) if c["file"].startswith(sys.argv[3])]
sys.exit(0 if commands and all(sys.argv[2] in c["command"].split() for c in commands) else 1)
PY
    done
}

# The Windows program.
pe() { # reads the headers into $work/headers
    x86_64-w64-mingw32-objdump -p "$program" >"$work/headers" 2>/dev/null ||
        skip_case "no x86_64-w64-mingw32-objdump, or $program is not an object file"
    grep -q 'file format pei-' "$work/headers" || skip_case "$program is not a PE file"
}
# One file to copy onto the server: nothing but system DLLs may be imported.
# ADVAPI32.dll comes with the stack protector (libssp seeds its canary from
# the system's random numbers) and is on every Windows, as KERNEL32 and
# msvcrt are.
case_pe_system_imports() {
    local imports
    pe
    imports=$(awk '/DLL Name:/ { print $3 }' "$work/headers" | sort | tr '\n' ' ')
    expect "imports only ADVAPI32.dll, KERNEL32.dll and msvcrt.dll (imports: $imports)" \
        test "$imports" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll "
}
# HIGH_ENTROPY_VA (0x20), DYNAMIC_BASE (0x40) and NX_COMPAT (0x100).
case_pe_aslr_nx() {
    local characteristics
    pe
    characteristics=$(awk '/^DllCharacteristics/ { print $2 }' "$work/headers")
    expect "DllCharacteristics ${characteristics:-missing} has all of 0x0160" \
        test $((0x${characteristics:-0} & 0x160)) -eq $((0x160))
}
# Stripped, the stack protector shows by what its start-up imports.
case_pe_stack_protector() {
    pe
    expect "stack protector (libssp's CryptGenRandom imported)" grep -q -w CryptGenRandom "$work/headers"
}

run_case "$case_name"
