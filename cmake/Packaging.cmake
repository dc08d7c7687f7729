# Install rules and the packages CPack builds from them (scripts/package.sh):
# on Linux a Debian package that installs the program where Debian's Apache
# serves CGI programs, /usr/lib/cgi-bin/Quillorand.exe; for Windows a zip of
# Quillorand.exe and an install note for IIS.

set(CPACK_PACKAGE_NAME quillorand)
set(CPACK_PACKAGE_VENDOR "The Quillorand developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI program that shows what a web server hands a CGI program")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Each package names the commit it was built from, so that it can be rebuilt
# from it and compared ("-modified" when the tree had uncommitted changes).
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE quillorand_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE git_status ERROR_QUIET)
if(NOT git_status EQUAL 0)
    set(quillorand_commit unknown)
else()
    execute_process(COMMAND git status --porcelain --untracked-files=no
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_changes)
    if(NOT git_changes STREQUAL "")
        string(APPEND quillorand_commit -modified)
    endif()
endif()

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
    set(CPACK_STRIP_FILES ON)
    include(GNUInstallDirs)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillorand)
    # Debian's Apache serves /usr/lib/cgi-bin at /cgi-bin/ (whatever the
    # multiarch libdir), once a2enmod cgi has been run.
    install(TARGETS quillorand_program RUNTIME DESTINATION lib/cgi-bin)
    file(WRITE ${CMAKE_BINARY_DIR}/commit "${quillorand_commit}\n")
    install(FILES packaging/debian/copyright packaging/debian/README ${CMAKE_BINARY_DIR}/commit
            DESTINATION ${doc_dir})
    install(FILES packaging/debian/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quillorand)
    # Debian wants the changelog compressed, without a time stamp in it.
    set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
    execute_process(COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                    OUTPUT_FILE ${changelog} RESULT_VARIABLE gzip_status)
    if(gzip_status EQUAL 0)
        install(FILES ${changelog} DESTINATION ${doc_dir})
    endif()

    set(CPACK_GENERATOR DEB)
    # CPack would name the build machine's architecture.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    endif()
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quillorand developers <maintainers@quillorand.example>")
    set(CPACK_DEBIAN_PACKAGE_SECTION web)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillorand.example/)
    # Statically linked: it depends on nothing.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    # The extended description; CPack puts the summary above it and indents it.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Quillorand.exe is started by the web server once per request and writes one
HTML page: the query string's parameters in an editable table with running
subtotals, a total and an average, and 26 server variables, each with its
value exactly as the server passed it, or a marker where it was not set.
Its form calls the program again with one more field, so the page's state
travels in the query string.

The program is installed as /usr/lib/cgi-bin/Quillorand.exe, where Debian's
Apache serves it at /cgi-bin/ once its cgi module is enabled.")
endif()

include(CPack)
