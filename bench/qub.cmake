# QUB archives: decoding speed against zlib's inflate of the same content, and packing speed.
find_package(ZLIB REQUIRED)
add_executable(qub_bench ${CMAKE_CURRENT_SOURCE_DIR}/qub_bench.cc)
target_link_libraries(qub_bench PRIVATE install_qub dos benchmark::benchmark ZLIB::ZLIB)
set_target_properties(qub_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
