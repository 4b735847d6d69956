# What the desktop and the shell learn with the programs: the file types of 6V and 8V files
# (a shared-mime-info package) and bash completion for vornic, vornic6 and vornic8.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/mime/vornic.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT programs)

# Completions go where bash-completion looks for them: its pkg-config file's completionsdir,
# taken relative to bash-completion's prefix so that it lands under this install's prefix;
# without bash-completion, the folder it uses by default.
set(_vornic_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(_bc_dir bash-completion completionsdir)
  pkg_get_variable(_bc_prefix bash-completion prefix)
  string(LENGTH "${_bc_prefix}/" _bc_length)
  string(FIND "${_bc_dir}" "${_bc_prefix}/" _bc_at)
  if(_bc_dir AND _bc_prefix AND _bc_at EQUAL 0)
    string(SUBSTRING "${_bc_dir}" ${_bc_length} -1 _vornic_completions)
  endif()
endif()
set(VORNIC_BASH_COMPLETION_DIR ${_vornic_completions} CACHE STRING
    "Where bash completions are installed, relative to the prefix")
foreach(_program vornic vornic6 vornic8)
  if(TARGET ${_program})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/vornic
      DESTINATION ${VORNIC_BASH_COMPLETION_DIR} RENAME ${_program} COMPONENT programs)
  endif()
endforeach()
