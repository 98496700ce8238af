# Register round trips through the communication master against the simulated drive.
zk_add_bench(bench_transport SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_transport.cpp LIBS zk_devicelib zk_simdrive)
