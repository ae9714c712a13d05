# `cpack -G DEB` in the native build folder (or `cmake --build build/native --target package`):
# the toolkit's Debian packages, made by CPack from the install rules (cmake/Install.cmake) of this
# build and, for the armhf part, of the armhf build (by default <source>/build/armhf;
# `cpack -D CPACK_MACRO_ARMHF_BUILD_DIR=DIR` names another), built before:
#   macro-toolkit-panelsim  panelsim, its modules and the CAN stand-ins
#   macro-toolkit-dev       the public headers, the library's sources and the CMake package
#   macro-toolkit-doc       the docs and the examples
#   macro-toolkit-armhf     the armhf panelsim under qemu-arm (panelsim-armhf), the library's armhf
#                           objects and panel-env
#   macro-toolkit-mutation  panelsim-mutation-points, which `panelsim mutate` runs (libclang), where
#                           the build has it
# Each declares what it needs: the libraries that its binaries link (dpkg-shlibdeps; for the armhf
# part Debian's armhf libraries, so that the armhf architecture must be added first:
# dpkg --add-architecture armhf && apt-get update), the packages of the toolkit it works with,
# and the tools it runs. `apt-get install ./macro-toolkit*.deb` installs them all.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME macro-toolkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Build and test macro plug-ins of an HMI operator panel on a PC")
set(CPACK_PACKAGE_CONTACT "Macro toolkit maintainers <maintainers@macro-toolkit.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)  # each package depends on the toolkit's others it needs
set(CPACK_COMPONENTS_ALL panelsim dev doc armhf)
if(TARGET panelsim_mutation_points)
  list(APPEND CPACK_COMPONENTS_ALL mutation)
endif()

set(CPACK_DEBIAN_PANELSIM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PANELSIM_PACKAGE_RECOMMENDS gcovr)  # panelsim test --coverage
# A project's plug-ins are compiled by the C and C++ compilers, configured by CMake 3.25 and built
# by make, CMake's default generator.
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "cmake (>= 3.25), make, gcc, g++")
set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ARMHF_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MUTATION_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ARMHF_PACKAGE_DEPENDS "g++-arm-linux-gnueabihf, qemu-user")

# Read by cpack (cmake/PackagingProjects.cmake): the build folders whose install rules fill the
# packages, and dpkg-shlibdeps as the armhf part needs it.
set(CPACK_MACRO_NATIVE_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_MACRO_ARMHF_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/armhf)
set(CPACK_MACRO_SHLIBDEPS ${CMAKE_CURRENT_LIST_DIR}/dpkg-shlibdeps-multiarch)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingProjects.cmake)

include(CPack)
cpack_add_component(panelsim DISPLAY_NAME "panelsim"
                    DESCRIPTION "The panel runtime on a PC: runs, tests and serves macro plug-ins")
cpack_add_component(dev DISPLAY_NAME "development files" DEPENDS panelsim
                    DESCRIPTION "find_package(MacroToolkit): headers, the API library, add_macro_plugin, add_macro_scenarios")
cpack_add_component(doc DISPLAY_NAME "documentation" DESCRIPTION "The docs and the example projects")
cpack_add_component(mutation DISPLAY_NAME "mutation points" DEPENDS panelsim
                    DESCRIPTION "panelsim-mutation-points: the mutation points of a macro's sources, for panelsim mutate")
cpack_add_component(armhf DISPLAY_NAME "panel build" DEPENDS dev panelsim
                    DESCRIPTION "Plug-ins for the panel (armhf) and panelsim-armhf, their tests under qemu-arm")
