holvine_test(devicebase_cspacw_test THREADED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AcwEndDevice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CspEndDevice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PolledEndDevice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../support/QuietLog.cpp
  LIBS holvine_devicebase holvine_csp_emulator holvine_acw_emulator)
