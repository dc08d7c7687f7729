#!/usr/bin/env bash
# The released programs carry the protections their field expects. What the
# binary shows is read off it: for the Linux program (cases elf_*) a random
# load address (static-pie), read-only relocations bound at start (RELRO,
# BIND_NOW, and the RELRO pages seen read-only in the running program),
# code in pages of its own, a non-executable stack, stack canaries,
# fortified library calls and indirect-branch landing pads; for the Windows
# program (cases pe_*) its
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
# On glibc, _FORTIFY_SOURCE turns the calls whose bounds it cannot prove
# at compile time into checking ones (__snprintf_chk). musl's headers have
# no such checks, so the program on musl is read through its twin on glibc
# (FORTIFIED_TWIN, the same sources): the one call there that checks at run
# time must be the one the program checks by itself on any C library, the
# "%g" of PageStream::operator<<(double), whose bound is its buffer's own
# size by its type. Any other call that came to need a run-time check would
# go unchecked on musl, and fails this case.
case_elf_fortified_calls() {
    elf
    [ -n "$symbols" ] || skip_case "stripped: the unstripped build of the same code shows them"
    if ! grep -q -w __init_libc "$work/symbols"; then
        expect "fortified calls (__snprintf_chk)" grep -q -w __snprintf_chk "$work/symbols"
        return
    fi
    [ -n "${FORTIFIED_TWIN:-}" ] || { echo "FAIL: a program on musl, and no FORTIFIED_TWIN on glibc to read"; exit 1; }
    "${OBJDUMP:-objdump}" -d --no-show-raw-insn "$FORTIFIED_TWIN" |
        awk '/^[0-9a-f]+ <.*>:$/ { function_name = $2 }
             /(call|jmp|bl|brasl)[[:space:]].*<_+[a-z]+_chk>/ && !/stack_chk/ { print function_name }' |
        sort -u >"$work/checking"
    expect "the glibc twin's fortified calls are the one the program bounds itself: $(tr '\n' ' ' <"$work/checking")" \
        test "$(cat "$work/checking")" = "<_ZN10PageStreamlsEd>:"
}
# The relocated data (vtables, pointer tables) is read-only while the
# program runs, whoever made it so: glibc's start, or the program itself
# where the C library's start does not (musl). Seen in /proc/PID/maps of
# the running program, waiting, confined, for a body that does not come.
case_elf_relro_read_only() {
    elf
    local relro pid hold maps base=0 start end page=4096 line
    read -r -a relro < <(awk '$1 == "GNU_RELRO" { print $3, $6 }' "$work/segments")
    [ ${#relro[@]} -eq 2 ] || { echo "FAIL: $program has no RELRO segment"; exit 1; }
    # Run here only where this machine's processor runs it itself.
    local here_runs=""
    case $(uname -m) in
    x86_64) [ -z "$x86$i386" ] || here_runs=1 ;;
    aarch64) grep -q 'Machine: *AArch64' "$work/header" && here_runs=1 ;;
    esac
    [ -n "$here_runs" ] || skip_case "a program for another processor: its maps would be an emulator's"
    mkfifo "$work/body"
    env -i REQUEST_METHOD=POST CONTENT_LENGTH=10 QUERY_STRING=x=1 "$program" <"$work/body" >"$work/page" 2>&1 &
    pid=$!
    exec {hold}>"$work/body"
    # Until it waits for the body (its read system call), or 5 s: first the
    # shell and env run under its number, then the program (or, under
    # qemu-user, the emulator).
    local exe="" real
    real=$(realpath "$program")
    for _ in $(seq 100); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || break
        if [ "$exe" = "$real" ]; then
            read -r line <"/proc/$pid/syscall" 2>/dev/null || true
            [ "${line%% *}" = "$(syscall_read)" ] && break
        fi
        sleep 0.05
    done
    if [ -z "$exe" ]; then
        exec {hold}>&-
        wait "$pid"
        echo "FAIL: $program ended (status $?) before it waited for its body: $(head -c 200 "$work/page")"
        exit 1
    elif [ "$exe" != "$real" ]; then
        exec {hold}>&-
        wait "$pid"
        skip_case "the program does not run natively here ($exe runs it)"
    fi
    maps=$(cat "/proc/$pid/maps")
    exec {hold}>&-
    wait "$pid"
    grep -q -E "Type: +DYN" "$work/header" &&
        base=$((16#$(awk -v file="$real" '$6 == file && $3 == "00000000" { sub(/-.*/, "", $1); print $1; exit }' <<<"$maps")))
    start=$(((base + relro[0]) & ~(page - 1)))
    end=$(((base + relro[0] + relro[1]) & ~(page - 1)))
    [ "$end" -gt "$start" ] || skip_case "the RELRO segment fills no whole page"
    # Every mapping that overlaps the segment's whole pages is read-only.
    local range perms seen="" writable=""
    while read -r range perms _; do
        if ((16#${range%-*} < end && 16#${range#*-} > start)); then
            seen=1
            [[ $perms == r--* ]] || writable=1
        fi
    done <<<"$maps"
    if [ -z "$seen" ] || [ -n "$writable" ]; then
        echo "FAIL: $program: its RELRO pages are not read-only while it runs:"
        grep -F "$real" <<<"$maps"
        exit 1
    fi
    echo "ok: RELRO applied: $(((end - start) / page)) page(s) read-only in /proc/$pid/maps while the program runs"
}
syscall_read() { # the number of read for the program's architecture
    if [ -n "$x86" ]; then
        echo 0
    elif [ -n "$i386" ]; then
        echo 3
    elif grep -q 'Machine: *AArch64' "$work/header"; then
        echo 63
    else
        echo none
    fi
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
