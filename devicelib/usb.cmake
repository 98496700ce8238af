# The USB driver and its discovery sit on our own USB layer.
target_link_libraries(zk_devicelib PUBLIC zk_usb)
