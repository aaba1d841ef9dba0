# Features beyond the default program. Each is a name in QM_FEATURES, a
# ;-separated list that is empty by default: with it empty the program does
# exactly what the default build does, and each name turns on one behaviour
# documented in docs/features.md. The features and the settings only they
# read are generated into shell/features.hpp, which only the code that
# branches on them includes, so that a build with features on recompiles
# little beside a default one (ccache serves the rest).
set(QM_KNOWN_FEATURES
    deep-links
    new-window-links
    extra-hosts
    update-on-exit
    staged-rollout
    policies
    machine-msi
    badge
    background
    start-at-login
    zoom
    remember-window)
set(QM_FEATURES "" CACHE STRING "Features turned on, a ;-separated list of names (docs/features.md); empty by default")
set(QM_LINK_SCHEME "" CACHE STRING
    "deep-links: the link scheme (empty: the service domain's second-level label)")
set(QM_EXTRA_HOSTS "" CACHE STRING "extra-hosts: ;-separated hosts that may also load in the window")

list(JOIN QM_KNOWN_FEATURES ", " _qm_known_text)
foreach(_f IN LISTS QM_FEATURES)
  if(NOT _f IN_LIST QM_KNOWN_FEATURES)
    message(FATAL_ERROR "QM_FEATURES names an unknown feature '${_f}'; the known features are: ${_qm_known_text}")
  endif()
endforeach()

# QM_FEATURE_<NAME> (deep-links -> QM_FEATURE_DEEP_LINKS) for CMake code, and
# the list of names the program and quillmere-tool config print.
set(QM_FEATURES_CPP "")
set(QM_FEATURE_NAMES_CPP "")
set(QM_FEATURE_COUNT 0)
foreach(_f IN LISTS QM_KNOWN_FEATURES)
  string(TOUPPER "${_f}" _upper)
  string(REPLACE "-" "_" _upper "${_upper}")
  # lowerCamelCase for the C++ constant: deep-links -> deepLinks.
  string(REPLACE "-" ";" _words "${_f}")
  set(_camel "")
  foreach(_w IN LISTS _words)
    if(_camel STREQUAL "")
      set(_camel "${_w}")
    else()
      string(SUBSTRING "${_w}" 0 1 _head)
      string(SUBSTRING "${_w}" 1 -1 _tail)
      string(TOUPPER "${_head}" _head)
      string(APPEND _camel "${_head}${_tail}")
    endif()
  endforeach()
  if(_f IN_LIST QM_FEATURES)
    set(QM_FEATURE_${_upper} ON)
    string(APPEND QM_FEATURES_CPP "inline constexpr bool ${_camel} = true;\n")
    string(APPEND QM_FEATURE_NAMES_CPP "    \"${_f}\",\n")
    math(EXPR QM_FEATURE_COUNT "${QM_FEATURE_COUNT} + 1")
  else()
    set(QM_FEATURE_${_upper} OFF)
    string(APPEND QM_FEATURES_CPP "inline constexpr bool ${_camel} = false;\n")
  endif()
endforeach()

# deep-links: the scheme is derived like every other name, from the service
# domain's second-level label, unless QM_LINK_SCHEME names one (a domain that
# is an address has no label to derive it from). RFC 3986, section 3.1:
# scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ); schemes compare
# case-insensitively, so the canonical lower-case form is the only one taken.
# Schemes the system or the web platform owns are refused: a link program
# registered for them would take over the user's browser, mail or shell.
set(QM_LINK_SCHEME_EFFECTIVE "")
if(QM_FEATURE_DEEP_LINKS)
  if(QM_LINK_SCHEME)
    set(QM_LINK_SCHEME_EFFECTIVE "${QM_LINK_SCHEME}")
  else()
    set(QM_LINK_SCHEME_EFFECTIVE "${QM_COMPANY_NAME}")
  endif()
  if(NOT QM_LINK_SCHEME_EFFECTIVE MATCHES "^[a-z][a-z0-9+.-]*$")
    message(FATAL_ERROR "The link scheme must be a lower-case RFC 3986 scheme (a letter, then letters, digits, '+', '-' or '.'), "
                        "got '${QM_LINK_SCHEME_EFFECTIVE}'; set QM_LINK_SCHEME where the service domain gives none")
  endif()
  set(_qm_owned_schemes about blob callto chrome data edge file ftp http https javascript ldap mailto microsoft-edge mk
      news nntp res search search-ms shell sip sips sms tel telnet urn view-source ws wss)
  if(QM_LINK_SCHEME_EFFECTIVE IN_LIST _qm_owned_schemes OR QM_LINK_SCHEME_EFFECTIVE MATCHES "^(ms-|microsoft)")
    message(FATAL_ERROR "The link scheme '${QM_LINK_SCHEME_EFFECTIVE}' belongs to the system or the web; set QM_LINK_SCHEME to one of the service's own")
  endif()
elseif(QM_LINK_SCHEME)
  message(FATAL_ERROR "QM_LINK_SCHEME is read only by the deep-links feature, which QM_FEATURES does not name")
endif()

# extra-hosts: hosts written as the URL parser writes them (lower-case ASCII
# labels or a dotted IPv4 address), without a port, none of them the
# service's own.
set(QM_EXTRA_HOSTS_CPP "")
set(QM_EXTRA_HOST_COUNT 0)
if(QM_EXTRA_HOSTS AND NOT QM_FEATURE_EXTRA_HOSTS)
  message(FATAL_ERROR "QM_EXTRA_HOSTS is read only by the extra-hosts feature, which QM_FEATURES does not name")
endif()
foreach(_h IN LISTS QM_EXTRA_HOSTS)
  if(NOT _h MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$" OR _h MATCHES "^[0-9.]+$" AND
     NOT _h MATCHES "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$")
    message(FATAL_ERROR "QM_EXTRA_HOSTS entries must be lower-case host names or IPv4 addresses without a port, got '${_h}'")
  endif()
  if(_h STREQUAL QM_SERVICE_DOMAIN OR _h STREQUAL "www.${QM_SERVICE_DOMAIN}")
    message(FATAL_ERROR "QM_EXTRA_HOSTS entry '${_h}' is one of the service's own hosts")
  endif()
  string(APPEND QM_EXTRA_HOSTS_CPP "    \"${_h}\",\n")
  math(EXPR QM_EXTRA_HOST_COUNT "${QM_EXTRA_HOST_COUNT} + 1")
endforeach()

# What the installers register for the features (packaging/make_installers.py
# options): the packaging and the installers' test both pass these.
set(QM_FEATURE_INSTALLER_ARGS "")
if(QM_FEATURE_DEEP_LINKS)
  list(APPEND QM_FEATURE_INSTALLER_ARGS --link-scheme "${QM_LINK_SCHEME_EFFECTIVE}")
endif()
if(QM_FEATURE_START_AT_LOGIN)
  list(APPEND QM_FEATURE_INSTALLER_ARGS --start-at-login)
  if(QM_FEATURE_BACKGROUND)
    list(APPEND QM_FEATURE_INSTALLER_ARGS --background)
  endif()
endif()
if(QM_FEATURE_MACHINE_MSI)
  list(APPEND QM_FEATURE_INSTALLER_ARGS --machine-msi)
endif()

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/shell/features.hpp.in" "${CMAKE_BINARY_DIR}/generated/shell/features.hpp"
               @ONLY)
