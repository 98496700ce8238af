# Register futures, transport driver base and communication master, against the simulated drive.
zk_add_test(tst_RegTaskFuture SOURCES tst_RegTaskFuture.cpp LIBS zk_devicelib zk_simdrive ASAN TSAN TIMEOUT 60)
zk_add_test(tst_BaseCommuDriver SOURCES tst_BaseCommuDriver.cpp LIBS zk_devicelib zk_simdrive ASAN TIMEOUT 60)
zk_add_test(tst_DriverMaster SOURCES tst_DriverMaster.cpp LIBS zk_devicelib zk_simdrive ASAN TIMEOUT 120)
# Not under TSan: Qt's cross-thread event queue synchronises inside the uninstrumented Qt library.
zk_add_test(tst_DriverMasterShutdown SOURCES tst_DriverMasterShutdown.cpp LIBS zk_devicelib zk_simdrive ASAN TIMEOUT 60)
