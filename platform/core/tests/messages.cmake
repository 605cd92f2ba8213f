cv_add_test(cvplatform_messages_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp ${CMAKE_CURRENT_LIST_DIR}/timers_test.cpp
    LIBS cvplatform)
cv_add_test(cvplatform_sync_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_test.cpp LIBS cvplatform)

# The other process of the inter-program and named-mutex tests.
add_executable(cvplatform_ipc_peer ${CMAKE_CURRENT_LIST_DIR}/ipc_peer.cpp)
target_link_libraries(cvplatform_ipc_peer PRIVATE cvplatform)
cv_add_test(cvplatform_ipc_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_test.cpp LIBS cvplatform)
target_compile_definitions(cvplatform_ipc_tests PRIVATE CV_IPC_PEER="$<TARGET_FILE:cvplatform_ipc_peer>")
add_dependencies(cvplatform_ipc_tests cvplatform_ipc_peer)
