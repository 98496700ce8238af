zk_add_test(tst_DatabaseLoader SOURCES tst_DatabaseLoader.cpp LogCapture.h LIBS zk_devicelib)
