# cv_check_headers(<library target> <include dir>)
# Each public header of the library becomes a translation unit of its own that includes it twice (the
# second time checks the include guard). The units build in one object library outside ALL, with the
# library's usage requirements and no precompiled header, so a header that leans on an include it does
# not make fails to compile. The test header_check builds them all.
function(cv_check_headers library include_dir)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${include_dir} ${include_dir}/*.h)
    set(units)
    foreach(header IN LISTS headers)
        string(MAKE_C_IDENTIFIER ${header} unit_name)
        set(unit ${CMAKE_BINARY_DIR}/header_check/${library}/${unit_name}.cpp)
        set(text "#include \"${header}\"\n#include \"${header}\"\n")
        if(EXISTS ${unit})
            file(READ ${unit} old_text)
        endif()
        if(NOT old_text STREQUAL text)
            file(WRITE ${unit} ${text})
        endif()
        list(APPEND units ${unit})
    endforeach()
    set(check cv_header_check_${library})
    add_library(${check} OBJECT EXCLUDE_FROM_ALL ${units})
    target_link_libraries(${check} PRIVATE ${library})
    set_property(GLOBAL APPEND PROPERTY CV_HEADER_CHECKS ${check})
endfunction()

# Called once after every library has been added: one target and one test over all the checks.
function(cv_add_header_check_test)
    get_property(checks GLOBAL PROPERTY CV_HEADER_CHECKS)
    add_custom_target(cv_header_check)
    add_dependencies(cv_header_check ${checks})
    add_test(NAME header_check COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target cv_header_check)
endfunction()
