# Register calls, trace reads and arrivals through a drive node against the simulated drive.
zk_add_bench(bench_nodes SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_nodes.cpp LIBS zk_devicelib zk_simdrive)
target_compile_definitions(bench_nodes PRIVATE ZK_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
