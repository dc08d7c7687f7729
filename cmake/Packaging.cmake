# Install rules, and the package CPack builds for Windows from them: a zip of
# Quillorand.exe and an install note for IIS (scripts/package.sh). On Linux
# they install the program where Debian's Apache serves CGI programs,
# /usr/lib/cgi-bin/Quillorand.exe, and the commit it was built from; the
# Debian packages are built from debian/ (dpkg-buildpackage), which installs
# through these rules.

set(CPACK_PACKAGE_NAME quillorand)
set(CPACK_PACKAGE_VENDOR "The Quillorand developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI program that shows what a web server hands a CGI program")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Each package names the commit it was built from, so that it can be rebuilt
# from it and compared ("-modified" when the tree had uncommitted changes).
# Outside a git checkout the commit comes from packaging/commit, which git
# archive fills in (or a build script writes), and is "unknown" otherwise.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE quillorand_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE git_status ERROR_QUIET)
if(git_status EQUAL 0 AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND git status --porcelain --untracked-files=no
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_changes)
    if(NOT git_changes STREQUAL "")
        string(APPEND quillorand_commit -modified)
    endif()
else()
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/commit quillorand_commit LIMIT_COUNT 1)
    if(NOT quillorand_commit MATCHES "^[0-9a-f]+(-modified)?$")
        set(quillorand_commit unknown)
    endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/commit)

if(WIN32)
    # Linked stripped already (the toolchain file): the zip holds the tested file.
    set(CPACK_STRIP_FILES OFF)
    install(TARGETS quillorand_program RUNTIME DESTINATION .)
    # Texts for Windows have CR LF line ends.
    file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/INSTALL-IIS.txt install_note)
    string(REPLACE "\n" "\r\n" install_note "${install_note}")
    file(WRITE ${CMAKE_BINARY_DIR}/INSTALL-IIS.txt "${install_note}")
    file(WRITE ${CMAKE_BINARY_DIR}/COMMIT.txt "${quillorand_commit}\r\n")
    install(FILES ${CMAKE_BINARY_DIR}/INSTALL-IIS.txt ${CMAKE_BINARY_DIR}/COMMIT.txt DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME quillorand-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    include(GNUInstallDirs)
    # Debian's Apache serves /usr/lib/cgi-bin at /cgi-bin/ (whatever the
    # multiarch libdir), once a2enmod cgi has been run.
    install(TARGETS quillorand_program RUNTIME DESTINATION lib/cgi-bin)
    file(WRITE ${CMAKE_BINARY_DIR}/commit "${quillorand_commit}\n")
    install(FILES ${CMAKE_BINARY_DIR}/commit DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillorand)
endif()

include(CPack)
