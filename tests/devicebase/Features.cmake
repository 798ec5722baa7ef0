holvine_test(devicebase_features_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SorvelFeatures_test.cpp
  LIBS holvine_devicebase)
