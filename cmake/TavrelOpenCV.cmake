# Debian's OpenCV -dev packages for the single modules ship no OpenCVConfig.cmake.
# Find the headers and libraries directly and make imported targets opencv_<module>.
set(TAVREL_OPENCV_MODULES core imgproc imgcodecs dnn)

find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module IN LISTS TAVREL_OPENCV_MODULES)
  find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  if(NOT TARGET opencv_${module})
    add_library(opencv_${module} SHARED IMPORTED)
    set_target_properties(opencv_${module} PROPERTIES
      IMPORTED_LOCATION ${OPENCV_${module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR}
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR})
  endif()
endforeach()
