# nlohmann-json is header-only and platform independent, so the cross build
# uses Debian's copy too. Only its own folder is exposed: adding /usr/include
# to the MinGW include path would pull in glibc headers.
set(QM_JSON_INCLUDE "${CMAKE_BINARY_DIR}/third_party_include")
if(NOT EXISTS "${QM_JSON_INCLUDE}/nlohmann")
  file(MAKE_DIRECTORY "${QM_JSON_INCLUDE}")
  file(CREATE_LINK /usr/include/nlohmann "${QM_JSON_INCLUDE}/nlohmann" SYMBOLIC)
endif()
add_library(qm_json INTERFACE)
target_include_directories(qm_json SYSTEM INTERFACE "${QM_JSON_INCLUDE}")
