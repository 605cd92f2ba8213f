add_executable(cvplatform_process_child ${CMAKE_CURRENT_LIST_DIR}/process_child.cpp)

cv_add_test(cvplatform_system_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dir_watcher_test.cpp ${CMAKE_CURRENT_LIST_DIR}/volumes_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/shell_file_ops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/machine_id_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
    LIBS cvplatform)
target_compile_definitions(cvplatform_system_tests PRIVATE
    CV_PROCESS_CHILD="$<TARGET_FILE:cvplatform_process_child>")
add_dependencies(cvplatform_system_tests cvplatform_process_child)
