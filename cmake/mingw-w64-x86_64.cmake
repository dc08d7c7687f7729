# Cross-builds the Windows executable with Debian's mingw-w64 (POSIX threads
# flavour). Everything is linked statically, so each .exe imports only
# system DLLs (ADVAPI32, KERNEL32 and msvcrt) and is one file to copy onto a
# server.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Stripped at link time, so that the executable the tests run is the very
# file the Windows package ships. The PE header's time stamp is left 0: the
# linker would write the time of the link (or SOURCE_DATE_EPOCH, when set),
# and an executable linked earlier without it would make the package differ.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s -Wl,--no-insert-timestamp")

# Tests run the Windows programs under Wine, with the prefix, the loader and
# the settings of scripts/lib/wine.conf, which the scripts read too. The
# emulator is a plain chain of execs, the loader called directly. Wine reads
# the Unix environment as UTF-8 only in a UTF-8 locale (in the C locale,
# bytes above 0x7F lose their top bit) and hands it to the program in the
# ANSI code page.
get_filename_component(quillorand_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
file(STRINGS ${quillorand_root}/scripts/lib/wine.conf quillorand_wine_lines REGEX "^[a-z]+=")
set(quillorand_wine_settings "")
foreach(line IN LISTS quillorand_wine_lines)
    string(REGEX MATCH "^([a-z]+)=(.*)$" _ "${line}")
    if(CMAKE_MATCH_1 STREQUAL "prefix")
        set(QUILLORAND_WINEPREFIX ${quillorand_root}/${CMAKE_MATCH_2})
    elseif(CMAKE_MATCH_1 STREQUAL "loader")
        set(QUILLORAND_WINE ${CMAKE_MATCH_2})
    elseif(CMAKE_MATCH_1 STREQUAL "setting")
        list(APPEND quillorand_wine_settings "${CMAKE_MATCH_2}")
    endif()
endforeach()
if(QUILLORAND_WINE AND EXISTS ${QUILLORAND_WINE})
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/bin/env WINEPREFIX=${QUILLORAND_WINEPREFIX} ${quillorand_wine_settings}
        WINELOADER=${QUILLORAND_WINE} ${QUILLORAND_WINE})
endif()
