# Build settings of the per-command runtime: where the program talks to by default, how it names
# itself to the sign-in endpoints, and how API keys are told apart from sign-in tokens.
set(QV_DEFAULT_BASE_URL "https://api.quorvane.io" CACHE STRING "Default API server (an https URL)")
set(QV_DEFAULT_CLIENT_ID "5f0c3e1a9b7d4c2e8a6f1b3d5c7e9a0b" CACHE STRING
    "Default OAuth client id (32 lowercase hexadecimal digits)")
set(QV_API_KEY_PREFIX "qv_key_" CACHE STRING "The 7-character prefix the platform gives every API key")

if(NOT QV_DEFAULT_BASE_URL MATCHES "^https://[^\"\\\\]+$")
  message(FATAL_ERROR "QV_DEFAULT_BASE_URL must be an https URL: ${QV_DEFAULT_BASE_URL}")
endif()
if(NOT QV_DEFAULT_CLIENT_ID MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "QV_DEFAULT_CLIENT_ID must be lowercase hexadecimal: ${QV_DEFAULT_CLIENT_ID}")
endif()
string(LENGTH "${QV_DEFAULT_CLIENT_ID}" _qv_client_id_length)
if(NOT _qv_client_id_length EQUAL 32)
  message(FATAL_ERROR "QV_DEFAULT_CLIENT_ID must have 32 digits: ${QV_DEFAULT_CLIENT_ID}")
endif()
string(LENGTH "${QV_API_KEY_PREFIX}" _qv_prefix_length)
if(NOT _qv_prefix_length EQUAL 7 OR QV_API_KEY_PREFIX MATCHES "[\"\\\\]")
  message(FATAL_ERROR "QV_API_KEY_PREFIX must be 7 plain characters: ${QV_API_KEY_PREFIX}")
endif()

set_source_files_properties(${CMAKE_SOURCE_DIR}/src/runtime.cc PROPERTIES COMPILE_DEFINITIONS
  "QV_DEFAULT_BASE_URL=\"${QV_DEFAULT_BASE_URL}\";QV_DEFAULT_CLIENT_ID=\"${QV_DEFAULT_CLIENT_ID}\";QV_API_KEY_PREFIX=\"${QV_API_KEY_PREFIX}\"")
