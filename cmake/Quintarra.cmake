# Shared helpers for the folder CMakeLists.

# Who answers for the package: its Maintainer field and the changelog's sign-off.
set(QUINTARRA_MAINTAINER "The Quintarra developers <info@quintarra.example>")

# The programs the build runs to draw the pictures and icons start Qt, which looks for the
# session's runtime folder (XDG_RUNTIME_DIR) and warns when there is none, as in a package
# build or on CI. They get a private one of the build's own, made as Qt wants it: mode 0700.
set(QUINTARRA_BUILD_RUNTIME_DIR ${CMAKE_BINARY_DIR}/runtime)
file(MAKE_DIRECTORY ${QUINTARRA_BUILD_RUNTIME_DIR})
file(CHMOD ${QUINTARRA_BUILD_RUNTIME_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(QUINTARRA_BUILD_TOOL_ENV QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${QUINTARRA_BUILD_RUNTIME_DIR})

# quintarra_add_test(name SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable registered with CTest, test by test.
function(quintarra_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# quintarra_add_fuzzer(name SOURCES ... LIBS ...)
# A libFuzzer target; only built in the clang fuzz build (QUINTARRA_FUZZ=ON).
# The executables land in <build>/fuzz/, where the test command runs each for a bounded time.
function(quintarra_add_fuzzer name)
  if(NOT QUINTARRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# The distribution's hardening, for the builds users get (the package is made from the release
# build): stack protector, checked string and memory functions, a read-only relocation table
# bound at start-up, and a position-independent executable. The sanitizer and fuzz builds
# instrument the same code their own way.
if(QUINTARRA_SANITIZE OR QUINTARRA_FUZZ)
  set(harden_default OFF)
else()
  set(harden_default ON)
endif()
option(QUINTARRA_HARDEN "Build with the distribution's hardening flags" ${harden_default})
if(QUINTARRA_HARDEN)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # The checked functions need the optimiser; without it the C library warns and checks nothing.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

# quintarra_install_program(target)
# A program users start: into bin/ for cmake --install, into games/ in the Debian package, where
# the distribution keeps its games. Both lie one level below the prefix, so the pictures are
# ../share/quintarra from either.
function(quintarra_install_program target)
  quintarra_install_program_into(${target} ${CMAKE_INSTALL_BINDIR} programs)
  quintarra_install_program_into(${target} games package_programs EXCLUDE_FROM_ALL)
endfunction()
function(quintarra_install_program_into target dir component)
  install(TARGETS ${target} RUNTIME DESTINATION ${dir} COMPONENT ${component} ${ARGN})
  # A stripped install also drops the compiler's version notes, as Debian's packaging does.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component} ${ARGN})
endfunction()
file(RELATIVE_PATH bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
file(RELATIVE_PATH games_to_data ${CMAKE_INSTALL_PREFIX}/games ${CMAKE_INSTALL_FULL_DATADIR})
if(NOT bin_to_data STREQUAL games_to_data)
  message(WARNING "CMAKE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR} is not beside games/: the "
                  "packaged game would not find its pictures")
endif()
