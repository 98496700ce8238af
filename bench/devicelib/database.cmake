zk_add_bench(bench_database SOURCES bench_database.cpp LIBS zk_devicelib)
