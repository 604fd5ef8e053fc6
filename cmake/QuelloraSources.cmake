# quellora_library(NAME DIR DEPS...): a static library of every .cpp below DIR
# (recursively), with src/ as its include root. A folder below DIR with a
# CMakeLists.txt of its own is a library of its own and is left out.
function(quellora_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    foreach(source ${sources})
      string(FIND "${source}" "${own_dir}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# quellora_test_executable(NAME SOURCES files... LIBRARIES libs...): one
# GoogleTest binary, its tests registered one by one.
function(quellora_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_compile_definitions(${name} PRIVATE
    QUELLORA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    QUELLORA_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# quellora_test(NAME DIR DEPS...): one GoogleTest binary of every .cpp in DIR.
function(quellora_test name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  quellora_test_executable(${name} SOURCES ${sources} LIBRARIES ${ARGN})
endfunction()

# quellora_program(NAME LIB): the executable built from main.cpp beside the
# calling CMakeLists.txt, once that file exists.
function(quellora_program name lib)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${lib})
  endif()
endfunction()
