# Finds libyuv (Debian's libyuv-dev), with pkg-config when it knows the library,
# else by its header and library. Defines LibYuv::LibYuv.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_LIBYUV QUIET libyuv)
endif()
find_path(LibYuv_INCLUDE_DIR libyuv.h HINTS ${PC_LIBYUV_INCLUDE_DIRS})
find_library(LibYuv_LIBRARY NAMES yuv HINTS ${PC_LIBYUV_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibYuv REQUIRED_VARS LibYuv_LIBRARY LibYuv_INCLUDE_DIR
  REASON_FAILURE_MESSAGE "libyuv is missing: install Debian's libyuv-dev (scripts/setup does)")
mark_as_advanced(LibYuv_INCLUDE_DIR LibYuv_LIBRARY)
if(LibYuv_FOUND AND NOT TARGET LibYuv::LibYuv)
  add_library(LibYuv::LibYuv UNKNOWN IMPORTED GLOBAL)
  set_target_properties(LibYuv::LibYuv PROPERTIES IMPORTED_LOCATION ${LibYuv_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LibYuv_INCLUDE_DIR})
endif()
