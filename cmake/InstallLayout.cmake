# Where the installed toolkit keeps its parts, relative to the prefix, and the names of its
# commands: the install rules (Install.cmake), the package (MacroToolkitConfig.cmake.in),
# panelsim's search for the stand-ins and its messages all take them from here. The native build
# installs everything but the armhf part, which the armhf build installs into the same prefix.
# The folders are the same for both builds (lib, not the tree's multiarch library folder), so
# that the two parts meet.
include(GNUInstallDirs)

set(MACRO_INSTALL_PACKAGE_DIR lib/cmake/MacroToolkit)             # the CMake package
set(MACRO_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/MacroToolkit) # the library's sources
set(MACRO_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/MacroToolkit)
set(MACRO_INSTALL_TOOLS_DIR ${CMAKE_INSTALL_LIBEXECDIR}/MacroToolkit)  # the CAN stand-ins
# The armhf part: bin/ (the armhf panelsim and its modules), macro_runtime/ (the library's objects
# as the armhf build compiled them) and panel-env.
set(MACRO_INSTALL_ARMHF_DIR lib/MacroToolkit/armhf)

# The commands: the native panelsim, and the armhf one under qemu-arm in the panel-like
# environment (the build tree has it as <armhf build>/bin/panelsim-armhf).
set(MACRO_PANELSIM_NAME panelsim)
set(MACRO_PANELSIM_ARMHF_NAME panelsim-armhf)

# The folder, relative to the installed panelsim of this build, that holds the stand-ins.
if(CMAKE_CROSSCOMPILING)
  set(MACRO_INSTALL_PANELSIM_DIR ${MACRO_INSTALL_ARMHF_DIR}/bin)
else()
  set(MACRO_INSTALL_PANELSIM_DIR ${CMAKE_INSTALL_BINDIR})
endif()
file(RELATIVE_PATH MACRO_INSTALLED_TOOLS_FROM_PANELSIM /prefix/${MACRO_INSTALL_PANELSIM_DIR}
     /prefix/${MACRO_INSTALL_TOOLS_DIR})
