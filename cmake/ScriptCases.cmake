# One CTest test per case of a test script (tests/lib/cases.sh): its cases are
# the functions named case_NAME, read here from the script's text, and the
# test PREFIX/NAME runs `bash SCRIPT NAME ARGS...`. Status 77 is a skip.
# MATCHING REGEX keeps only the cases whose names match, EXCLUDING REGEX
# leaves out those whose names match.
function(add_script_cases prefix script)
    cmake_parse_arguments(PARSE_ARGV 2 cases "" "MATCHING;EXCLUDING" "ARGS;PROPERTIES")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} definitions REGEX "^case_[a-z0-9_]+\\(\\)")
    if(NOT definitions)
        message(FATAL_ERROR "${script} defines no case_NAME function")
    endif()
    foreach(definition IN LISTS definitions)
        string(REGEX REPLACE "^case_([a-z0-9_]+).*" "\\1" case "${definition}")
        if((cases_MATCHING AND NOT case MATCHES "${cases_MATCHING}") OR
           (cases_EXCLUDING AND case MATCHES "${cases_EXCLUDING}"))
            continue()
        endif()
        add_test(NAME ${prefix}/${case} COMMAND bash ${script} ${case} ${cases_ARGS})
        set_tests_properties(${prefix}/${case} PROPERTIES SKIP_RETURN_CODE 77 ${cases_PROPERTIES})
    endforeach()
endfunction()
