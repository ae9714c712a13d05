# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE, cmake/Packaging.cmake):
# the native build's install rules fill the packages but the armhf part, which the armhf build's
# fill.
if(NOT EXISTS "${CPACK_MACRO_ARMHF_BUILD_DIR}/cmake_install.cmake")
  message(FATAL_ERROR "cpack: the package macro-toolkit-armhf comes from the armhf build, and "
                      "${CPACK_MACRO_ARMHF_BUILD_DIR} holds none: build it first (cmake --preset armhf && "
                      "cmake --build --preset armhf) or name its folder: cpack -D CPACK_MACRO_ARMHF_BUILD_DIR=DIR")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_MACRO_NATIVE_BUILD_DIR};hmi_macro_toolkit;ALL;/"
                                 "${CPACK_MACRO_ARMHF_BUILD_DIR};hmi_macro_toolkit;ALL;/")
# CPack's Debian generator runs the dpkg-shlibdeps that this names.
set(SHLIBDEPS_EXECUTABLE "${CPACK_MACRO_SHLIBDEPS}" CACHE FILEPATH "dpkg-shlibdeps for the toolkit's packages" FORCE)
