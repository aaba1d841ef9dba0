# Build settings. Everything that names the service is derived here from the
# one setting QM_SERVICE_DOMAIN, so no derived value is ever written twice.
set(QM_SERVICE_DOMAIN "quillmere.com" CACHE STRING "Domain of the web service (e.g. quillmere.com)")

file(READ "${CMAKE_CURRENT_SOURCE_DIR}/keys/development.pub" _qm_dev_pub)
string(REPLACE "\r" "" _qm_dev_pub "${_qm_dev_pub}")
execute_process(COMMAND base64 -w0 INPUT_FILE "${CMAKE_CURRENT_SOURCE_DIR}/keys/development.pub"
                OUTPUT_VARIABLE _qm_dev_pub_b64 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QM_UPDATER_PUBKEY "${_qm_dev_pub_b64}" CACHE STRING
    "Base64 of the minisign public key file that update packages must be signed with")
# Off: a package whose verified trusted comment names no version is refused.
option(QM_ACCEPT_UNVERSIONED_SIGNATURES
       "Accept update packages whose signature's trusted comment has no version: field" OFF)

# The largest update package the client takes in, in bytes: the package is
# held in memory, and its server decides how much it sends.
set(QM_MAX_PACKAGE_BYTES "1073741824" CACHE STRING "Largest update package the client downloads, in bytes")
if(NOT QM_MAX_PACKAGE_BYTES MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
  message(FATAL_ERROR "QM_MAX_PACKAGE_BYTES must be a positive number of bytes below 10^15, got '${QM_MAX_PACKAGE_BYTES}'")
endif()

# Test-only overrides. Empty/OFF leaves the shipped values untouched.
set(QM_TEST_UPDATER_ENDPOINTS "" CACHE STRING
    "Tests only: ;-separated list replacing the updater endpoint list")
option(QM_TEST_INSECURE_TRANSPORT "Tests only: set dangerousInsecureTransportProtocol" OFF)
set(QM_TEST_HOME_URL "" CACHE STRING
    "Tests only: replaces the home URL (e.g. http://127.0.0.1:8080/ for a loopback service)")

if(NOT QM_SERVICE_DOMAIN MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
  message(FATAL_ERROR "QM_SERVICE_DOMAIN must be a lower-case ASCII domain with at least two labels, got '${QM_SERVICE_DOMAIN}'")
endif()
string(LENGTH "${QM_UPDATER_PUBKEY}" _qm_pub_len)
if(NOT _qm_pub_len EQUAL 152)
  message(FATAL_ERROR "QM_UPDATER_PUBKEY must be 152 Base64 characters (a minisign .pub file), got ${_qm_pub_len}")
endif()

# identifier: labels in reverse order + ".desktop"
string(REPLACE "." ";" _qm_labels "${QM_SERVICE_DOMAIN}")
list(REVERSE _qm_labels)
list(JOIN _qm_labels "." _qm_reversed)
set(QM_IDENTIFIER "${_qm_reversed}.desktop")
# CompanyName: the label just left of the top-level label
list(GET _qm_labels 1 QM_COMPANY_NAME)
set(QM_HOME_URL "https://${QM_SERVICE_DOMAIN}/")
set(QM_UPDATER_ENDPOINT "https://${QM_SERVICE_DOMAIN}/download/desktop/latest.json")
set(QM_DISPLAY_NAME "Quillmere")
# The release's version: the version resource, the updater's current version
# and the installers. scripts/release sets it.
set(QM_VERSION "${PROJECT_VERSION}" CACHE STRING "Version of this build (Semantic Versioning 2.0.0)")
if(NOT QM_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "QM_VERSION must be a Semantic Versioning 2.0.0 version, got '${QM_VERSION}'")
endif()
# The version resource's fixed part holds the numbers only.
set(QM_VERSION_MAJOR "${CMAKE_MATCH_1}")
set(QM_VERSION_MINOR "${CMAKE_MATCH_2}")
set(QM_VERSION_PATCH "${CMAKE_MATCH_3}")
set(QM_VERSION_TEXT "${QM_VERSION}")

if(QM_TEST_UPDATER_ENDPOINTS)
  set(QM_ENDPOINT_LIST "${QM_TEST_UPDATER_ENDPOINTS}")
else()
  set(QM_ENDPOINT_LIST "${QM_UPDATER_ENDPOINT}")
endif()
set(QM_ENDPOINTS_CPP "")
foreach(_e IN LISTS QM_ENDPOINT_LIST)
  string(APPEND QM_ENDPOINTS_CPP "    \"${_e}\",\n")
endforeach()
if(QM_TEST_INSECURE_TRANSPORT)
  set(QM_INSECURE_TRANSPORT_CPP "true")
else()
  set(QM_INSECURE_TRANSPORT_CPP "false")
endif()
if(QM_TEST_HOME_URL)
  set(QM_EFFECTIVE_HOME_URL "${QM_TEST_HOME_URL}")
else()
  set(QM_EFFECTIVE_HOME_URL "${QM_HOME_URL}")
endif()

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/shell/build_settings.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/shell/build_settings.hpp" @ONLY)
