# The architectures' data, tests/cross/architectures.txt, as CMake reads it.
#
# quillorand_architecture(VARIABLE [TRIPLET triplet] [PROCESSOR processor])
# sets, for the row of that toolchain triplet (or, where none has it, the
# first of that processor), VARIABLE to Debian's name and VARIABLE_TRIPLET,
# _PROCESSOR, _QEMU, _PIE, _FLOW, _MACHINE, _MUSL, _NAN and _AUDIT each to a column of the
# row ("" for "-"); VARIABLE is "" when no row matches.
set(QUILLORAND_ARCHITECTURES ${CMAKE_CURRENT_LIST_DIR}/../tests/cross/architectures.txt)

function(quillorand_architecture variable)
    cmake_parse_arguments(PARSE_ARGV 1 arch "" "TRIPLET;PROCESSOR" "")
    file(STRINGS ${QUILLORAND_ARCHITECTURES} rows REGEX "^[a-z]")
    set(columns ARCH TRIPLET PROCESSOR QEMU PIE FLOW MACHINE MUSL NAN AUDIT)
    foreach(column IN LISTS columns)
        set(found_${column} "")
    endforeach()
    foreach(pass TRIPLET PROCESSOR)
        foreach(row IN LISTS rows)
            string(REGEX REPLACE "[ \t]+" ";" row "${row}")
            list(GET row 1 triplet)
            list(GET row 2 processor)
            if(found_ARCH OR NOT arch_${pass})
                continue()
            endif()
            if((pass STREQUAL TRIPLET AND triplet STREQUAL arch_TRIPLET) OR
               (pass STREQUAL PROCESSOR AND processor STREQUAL arch_PROCESSOR))
                foreach(column IN LISTS columns)
                    list(POP_FRONT row value)
                    if(value STREQUAL "-")
                        set(value "")
                    endif()
                    set(found_${column} "${value}")
                endforeach()
                string(REPLACE "_" " " found_MACHINE "${found_MACHINE}")
            endif()
        endforeach()
    endforeach()
    set(${variable} "${found_ARCH}" PARENT_SCOPE)
    foreach(column IN LISTS columns)
        if(NOT column STREQUAL ARCH)
            set(${variable}_${column} "${found_${column}}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
