# Reproducible builds: the same commit built in two folders gives the same
# bytes. Source and build paths are written relative (the fatal path prints
# source locations, and debug information names files), and the Windows
# linker writes no time stamp into the image. scripts/release also fixes
# SOURCE_DATE_EPOCH to the commit's time.
#
# The compiler sees a source either by its absolute path or, through
# ccache's base directory, relative to the build folder; both are mapped.
file(RELATIVE_PATH _qm_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" _qm_source_from_build "${_qm_source_from_build}")
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${_qm_source_from_build}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
