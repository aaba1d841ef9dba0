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
#
# The build folder, also the compiler's working directory (written into the
# objects as their compilation directory), becomes ".": given last, its map
# wins over the source folder's, which covers it too. ccache hashes the
# working directory as these maps render it, so it sees the same compilation
# in every build folder, and one preset's objects serve the others
# (linux-e2e, the release build, linux-demo).
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${_qm_source_from_build}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
