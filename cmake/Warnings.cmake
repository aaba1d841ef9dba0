# Every first-party target gets the same strict warnings; third-party code
# (GoogleTest built from source) is added without them.
add_library(qm_warnings INTERFACE)
target_compile_options(qm_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang 19 flags libstdc++ 12's own use of std::get_temporary_buffer (inside
  # std::stable_sort) as deprecated; the call is the library's, not ours.
  target_compile_options(qm_warnings INTERFACE -Wno-deprecated-declarations)
endif()
