# The frame capture tool of scripts/compare-frames.sh. Kept in its own file so the script can
# add it to an older tree it builds for the comparison.
add_executable(frame_capture ${CMAKE_CURRENT_LIST_DIR}/frame_capture.cpp)
target_compile_options(frame_capture PRIVATE ${WARNINGS})
target_compile_definitions(frame_capture PRIVATE CAPTURE_RUN_DIR="${RUN_DIR}")
target_link_libraries(frame_capture PRIVATE renderer support_core)
add_dependencies(frame_capture shaders)
