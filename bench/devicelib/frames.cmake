zk_add_bench(bench_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frames.cpp LIBS zk_devicelib)
