# shellcheck shell=bash
# Its arrays are for the scripts that source it.
# shellcheck disable=SC2034
# The architectures' data, tests/cross/architectures.txt, as the shell
# scripts read it: architectures, Debian's names in the table's order, and
# for each of them arch_triplet[NAME], arch_processor, arch_qemu, arch_pie,
# arch_flow, arch_machine (with its spaces), arch_musl, arch_nan and
# arch_audit.
architectures=()
declare -gA arch_triplet=() arch_processor=() arch_qemu=() arch_pie=() arch_flow=() arch_machine=() arch_musl=() arch_nan=() arch_audit=()
while read -r _debian _triplet _processor _qemu _pie _flow _machine _musl _nan _audit; do
    case $_debian in '' | '#'*) continue ;; esac
    architectures+=("$_debian")
    arch_triplet[$_debian]=$_triplet arch_processor[$_debian]=$_processor arch_qemu[$_debian]=$_qemu
    arch_pie[$_debian]=$_pie arch_flow[$_debian]=$_flow arch_machine[$_debian]=${_machine//_/ }
    arch_musl[$_debian]=$_musl arch_nan[$_debian]=$_nan arch_audit[$_debian]=$_audit
done <"$(dirname "${BASH_SOURCE[0]}")/../../tests/cross/architectures.txt"
unset _debian _triplet _processor _qemu _pie _flow _machine _musl _nan _audit
