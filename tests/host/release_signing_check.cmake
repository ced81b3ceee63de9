# cmake -DKEYS=development|release -DSIGN_CERT=<pem or empty> -DTEST_BUILD=ON|OFF -P release_signing_check.cmake
# Runs the release-signing rule of corvane_add_installer on its own.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CorvaneReleaseSigning.cmake)
if(KEYS STREQUAL "development")
  set_property(GLOBAL PROPERTY CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT TRUE)
else()
  set_property(GLOBAL PROPERTY CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT FALSE)
endif()
corvane_require_release_table_key(Setup "${SIGN_CERT}" "${TEST_BUILD}")
message(STATUS "release signing: accepted")
