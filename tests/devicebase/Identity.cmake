holvine_test(devicebase_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeviceIdentity_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/QuietLog.cpp
  LIBS holvine_devicebase)
