cv_add_test(cvplatform_controls_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tree_ctrl_test.cpp ${CMAKE_CURRENT_LIST_DIR}/combo_box_test.cpp ${CMAKE_CURRENT_LIST_DIR}/list_box_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/list_rows_test.cpp
    LIBS cvplatform)
