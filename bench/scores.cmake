# Score combining: the fast combining against the per-entry reference (10,000 entries into 100,000).
add_executable(scores_bench ${CMAKE_CURRENT_SOURCE_DIR}/scores_bench.cc)
target_link_libraries(scores_bench PRIVATE link_scores dos benchmark::benchmark)
set_target_properties(scores_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Score combining at 100,000 to 3,000,000 players: the single runs that bench/scores_scale.sh times and
# measures, each in a process of its own, against the floor of reading, splitting and writing back the list.
add_executable(scores_scale ${CMAKE_CURRENT_SOURCE_DIR}/scores_scale.cc)
target_link_libraries(scores_scale PRIVATE link_scores dos)
set_target_properties(scores_scale PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
