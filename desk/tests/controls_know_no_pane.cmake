# Run by the test controls_know_no_pane: desk/controls includes no header of another area of desk/ but
# res/, and its library links no library built from such an area.
#   DESK_DIR      the source folder desk/
#   LINKED_AREAS  what cvdeskcontrols links, directly or through others, as <target>:<area> for each
#                 library built in desk/, separated by |
cmake_minimum_required(VERSION 3.25)
set(allowed controls res)
set(faults)

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${DESK_DIR} ${DESK_DIR}/*)
set(areas)
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${DESK_DIR}/${entry} AND NOT entry IN_LIST allowed)
        list(APPEND areas ${entry})
    endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE ${DESK_DIR} ${DESK_DIR}/controls/*.h ${DESK_DIR}/controls/*.cpp)
foreach(source IN LISTS sources)
    file(STRINGS ${DESK_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^/\">]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^/\">]+)/.*$" "\\1" area "${line}")
        if(area IN_LIST areas)
            string(STRIP "${line}" line)
            list(APPEND faults "desk/${source}: ${line}")
        endif()
    endforeach()
endforeach()

string(REPLACE "|" ";" linked "${LINKED_AREAS}")
foreach(pair IN LISTS linked)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 area)
    if(NOT area IN_LIST allowed)
        list(APPEND faults "cvdeskcontrols links ${target} of desk/${area}")
    endif()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "desk/controls reaches into the document or a pane area:\n  ${text}")
endif()
