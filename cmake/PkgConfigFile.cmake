# orvanel_pkg_config(NAME): NAME.pc.in of the calling folder, configured when
# it is installed and installed, with the library component, into
# LIBDIR/pkgconfig.
#
# The file is written at install time, so that its prefix is the one the
# installation goes to (`cmake --install --prefix DIR`, `make install
# PREFIX=DIR`), whatever prefix the build was configured with. Its folders
# are plain absolute paths: pkg-config hands them to compilers and to fpc,
# whose -Fl does not follow a path through "..". An absolute LIBDIR or
# INCLUDEDIR is written as it stands.
#
# Besides the usual variables the template may use @PC_DATADIR@, the data
# folder of the installation (share).
include_guard(GLOBAL)

function(orvanel_pkg_config name)
  set(template ${CMAKE_CURRENT_SOURCE_DIR}/${name}.pc.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
  foreach(dir LIBDIR INCLUDEDIR DATADIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  # Written straight into the installation, never through the build tree:
  # two installations of one build at once (the tests make several) must
  # not take each other's prefix.
  install(CODE "
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(PC_LIBDIR [[${LIBDIR}]])
    set(PC_INCLUDEDIR [[${INCLUDEDIR}]])
    set(PC_DATADIR [[${DATADIR}]])
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(pc_file \"\$ENV{DESTDIR}${destination}/${name}.pc\")
    message(STATUS \"Installing: \${pc_file}\")
    configure_file(\"${template}\" \"\${pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
    " COMPONENT library)
endfunction()
