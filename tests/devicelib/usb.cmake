# The USB driver and its discovery on the fake USB bus, and the register road end to end.
zk_add_test(tst_CommuDriverUSB SOURCES tst_CommuDriverUSB.cpp LIBS zk_devicelib zk_fakeusb zk_testsupport TIMEOUT 60)
zk_add_test(tst_DriverFactoryUSB SOURCES tst_DriverFactoryUSB.cpp LIBS zk_devicelib zk_fakeusb zk_testsupport TIMEOUT 60)
zk_add_test(tst_UsbEndToEnd SOURCES tst_UsbEndToEnd.cpp LIBS zk_devicelib zk_fakeusb zk_simdrive TIMEOUT 60)
