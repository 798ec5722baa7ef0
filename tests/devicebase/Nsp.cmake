holvine_test(devicebase_nsp_test THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NspEndDevice_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NspEndDeviceLock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NspEndDeviceFiles_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../support/QuietLog.cpp
  LIBS holvine_devicebase holvine_nsp_connection)

holvine_test(devicebase_nsp_zml_test THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NspEndDeviceZml_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../support/QuietLog.cpp
  LIBS holvine_devicebase holvine_nsp_connection holvine_storage)

holvine_test(devicebase_fap_test THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FactoryProgrammer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../support/QuietLog.cpp
  LIBS holvine_devicebase holvine_nsp_connection holvine_serial_emulation holvine_ports)
