# The released Linux program on Debian's musl, where the architectures' data
# names a musl for the target (QUILLORAND_ARCH_MUSL): musl's static start
# does not probe the processor's features (glibc's CPUID instructions each
# trap to the hypervisor on a virtual machine), and makes half the system
# calls (a C floor: 7 against 16).
#
# Only the program is built this way. The C++ it is written in needs only
# libstdc++'s headers, and nothing of libstdc++ is linked (the program has
# no exceptions, no RTTI and its own operator new): the link names musl's
# start files, its libc.a and libgcc.a and nothing else, so a libstdc++
# symbol the program ever came to need would fail the build. The tests,
# GoogleTest among them, keep glibc and libstdc++; the same program on
# glibc, quillorand_program_glibc, is built beside it for the tests that
# compare the two.
#
# quillorand_on_musl(TARGET) builds TARGET's sources and its library's
# against musl's headers and links it with musl.

set(musl_lib /usr/lib/${QUILLORAND_ARCH_MUSL})
set(musl_include /usr/include/${QUILLORAND_ARCH_MUSL})
foreach(file ${musl_lib}/crt1.o ${musl_lib}/libc.a ${musl_include}/stdio.h)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "the released ${QUILLORAND_ARCH} program is built on musl: install Debian's "
                            "musl-dev (no ${file})")
    endif()
endforeach()

# libstdc++'s header folders and the compiler's own, in the compiler's order,
# with musl's C headers between them where the C library's would be.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -x c++ -v /dev/null
                ERROR_VARIABLE search OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "search starts here:\n(.*)End of search list" search "${search}")
string(REGEX MATCHALL "[^ \n]+/c\\+\\+/[^ \n]+" libstdcxx_include "${CMAKE_MATCH_1}")
# The kernel's headers (linux/, asm/, asm-generic/) the confinement uses,
# alone in a folder of their own: the folder they are installed in also
# holds glibc's headers, which must not be found.
set(kernel_include ${CMAKE_BINARY_DIR}/musl-kernel-headers)
if(CMAKE_CROSSCOMPILING)
    set(kernel_headers /usr/${QUILLORAND_ARCH_TRIPLET}/include)
    set(kernel_asm ${kernel_headers}/asm)
else()
    set(kernel_headers /usr/include)
    set(kernel_asm /usr/include/${QUILLORAND_ARCH_TRIPLET}/asm)
endif()
file(MAKE_DIRECTORY ${kernel_include})
file(CREATE_LINK ${kernel_headers}/linux ${kernel_include}/linux SYMBOLIC)
file(CREATE_LINK ${kernel_headers}/asm-generic ${kernel_include}/asm-generic SYMBOLIC)
file(CREATE_LINK ${kernel_asm} ${kernel_include}/asm SYMBOLIC)

set(musl_compile_options
    # libstdc++'s configuration asks glibc's version; musl is no glibc.
    "-D__GLIBC_PREREQ(major,minor)=0" -nostdinc)
foreach(folder IN LISTS libstdcxx_include musl_include compiler_include kernel_include)
    list(APPEND musl_compile_options "SHELL:-isystem ${folder}")
endforeach()

# The start files: musl's self-relocating start for a static-pie program,
# its plain one (and the compiler's for a static program) where the program
# is static at a fixed address.
if(QUILLORAND_HAVE_STATIC_PIE)
    set(musl_start ${musl_lib}/rcrt1.o)
    set(compiler_begin crtbeginS.o)
    set(compiler_end crtendS.o)
    set(musl_cc_link "-fPIE -static-pie")
else()
    set(musl_start ${musl_lib}/crt1.o)
    set(compiler_begin crtbeginT.o)
    set(compiler_end crtend.o)
    set(musl_cc_link -static)
endif()
foreach(file compiler_begin compiler_end)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${${file}}
                    OUTPUT_VARIABLE ${file} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

# The archives the program is linked from, for the package's Built-Using
# (debian/built-using.sh).
file(WRITE ${CMAKE_BINARY_DIR}/program-archives.txt "${musl_lib}/libc.a\n${libgcc}\n")

# A C compiler on musl, linked as the program is: the
# benchmark's floors on musl are built with it (bench/run.sh).
string(JOIN " " musl_cc_includes -isystem ${musl_include} -isystem ${compiler_include}
       -isystem ${kernel_include})
file(WRITE ${CMAKE_BINARY_DIR}/musl-cc "#!/bin/sh
# Written by cmake/Musl.cmake: compiles and links C sources (only sources) on
# musl, as the released program is linked.
exec ${CMAKE_CXX_COMPILER} -nostdinc ${musl_cc_includes} ${musl_cc_link} -nostdlib -nostartfiles \\
    ${musl_start} ${musl_lib}/crti.o ${compiler_begin} -x c \"\$@\" -x none \\
    -Wl,--start-group ${musl_lib}/libc.a ${libgcc} -Wl,--end-group ${compiler_end} ${musl_lib}/crtn.o
")
file(CHMOD ${CMAKE_BINARY_DIR}/musl-cc PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The library's sources, once more, against musl's headers.
get_target_property(library_sources quillorand SOURCES)
add_library(quillorand_musl STATIC ${library_sources})
target_include_directories(quillorand_musl PUBLIC src)
target_link_libraries(quillorand_musl PUBLIC quillorand_flags)
target_compile_options(quillorand_musl PRIVATE $<TARGET_PROPERTY:quillorand,COMPILE_OPTIONS>
                       ${musl_compile_options})

function(quillorand_on_musl target)
    target_compile_options(${target} PRIVATE ${musl_compile_options})
    # The start files before the program's objects, the end files after
    # its libraries: as the compiler would place them for musl.
    target_link_options(${target} PRIVATE -nostdlib -nostartfiles ${musl_start} ${musl_lib}/crti.o
                        ${compiler_begin})
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES
                 quillorand_musl -Wl,--start-group ${musl_lib}/libc.a ${libgcc} -Wl,--end-group
                 ${compiler_end} ${musl_lib}/crtn.o)
endfunction()
