# Drive objects, node register calls, link states and trace-buffer access, end to end
# against the simulated drive.
zk_add_test(tst_DriveObjects SOURCES tst_DriveObjects.cpp NodeRig.h LIBS zk_devicelib zk_simdrive ASAN TSAN TIMEOUT 180)
zk_add_test(tst_NodeRegisterApi SOURCES tst_NodeRegisterApi.cpp NodeRig.h LIBS zk_devicelib zk_simdrive ASAN TSAN TIMEOUT 120)
zk_add_test(tst_NodeTrace SOURCES tst_NodeTrace.cpp NodeRig.h LIBS zk_devicelib zk_simdrive ASAN TSAN TIMEOUT 120)
zk_add_test(tst_NodeLinkRecovery SOURCES tst_NodeLinkRecovery.cpp NodeRig.h LIBS zk_devicelib zk_simdrive ASAN TSAN TIMEOUT 180)
