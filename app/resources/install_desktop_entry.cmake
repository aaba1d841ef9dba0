# Run by `cmake --install`: writes the desktop entry of the Linux client
# under the prefix the install goes to, so that Exec names the installed
# program wherever it lands. Set before inclusion: QM_DESKTOP_FILE_NAME,
# QM_DESKTOP_NAME, QM_DESKTOP_ICON, QM_DESKTOP_LINK_SCHEME (empty without deep
# links), QM_DESKTOP_LINK_SWITCH, QM_DESKTOP_BINDIR, QM_DESKTOP_DATADIR.

# freedesktop.org desktop entries' Exec quoting ("The Exec key"): the program path in double
# quotes with ", `, $ and \ escaped by a backslash; then, as for every string
# value, each backslash written twice.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "The desktop entry names the program by its absolute path: install to an absolute prefix")
endif()
set(_program "${CMAKE_INSTALL_PREFIX}/${QM_DESKTOP_BINDIR}/quillmere")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" _quoted "${_program}")
string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
set(_exec "\"${_quoted}\"")
set(_mime "")
if(QM_DESKTOP_LINK_SCHEME)
  # A link arrives as the single argument after the link switch (%u: one URL).
  string(APPEND _exec " ${QM_DESKTOP_LINK_SWITCH} %u")
  set(_mime "MimeType=x-scheme-handler/${QM_DESKTOP_LINK_SCHEME};\n")
endif()
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QM_DESKTOP_DATADIR}/applications/${QM_DESKTOP_FILE_NAME}")
file(WRITE "${_entry}"
     "[Desktop Entry]\n"
     "Type=Application\n"
     "Name=${QM_DESKTOP_NAME}\n"
     "Exec=${_exec}\n"
     "Icon=${QM_DESKTOP_ICON}\n"
     "Terminal=false\n"
     "Categories=Network;\n"
     "${_mime}")
message(STATUS "Installing: ${_entry}")
