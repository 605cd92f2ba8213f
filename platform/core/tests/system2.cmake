cv_add_test(cvplatform_system2_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/retry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_apps_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/file_manager_test.cpp ${CMAKE_CURRENT_LIST_DIR}/guid_test.cpp
    LIBS cvplatform)
