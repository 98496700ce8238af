zk_add_test(tst_DatabaseLoader SOURCES tst_DatabaseLoader.cpp LogCapture.h LIBS zk_devicelib)
zk_add_test(tst_RegValues SOURCES tst_RegValues.cpp LogCapture.h RegDefFixtures.h LIBS zk_devicelib)
zk_add_test(tst_ServoModel SOURCES tst_ServoModel.cpp LogCapture.h RegDefFixtures.h LIBS zk_devicelib)
