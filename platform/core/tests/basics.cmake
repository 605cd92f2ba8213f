cv_add_test(cvplatform_basics_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/utf_test.cpp ${CMAKE_CURRENT_LIST_DIR}/folders_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/file_replace_test.cpp ${CMAKE_CURRENT_LIST_DIR}/format_message_test.cpp
    LIBS cvplatform)
