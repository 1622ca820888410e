# Run while installing: fills the installed folders and the version into the manual
# pages QUINTARRA_PAGES, compresses them as Debian's policy asks (gzip -9n: no name or time
# stamp, so the bytes repeat) and installs them into the prefix being installed.
set(QUINTARRA_INSTALLED_PICTURES "${CMAKE_INSTALL_PREFIX}/${QUINTARRA_DATADIR}/quintarra")
set(QUINTARRA_INSTALLED_DOCS "${CMAKE_INSTALL_PREFIX}/${QUINTARRA_DATADIR}/doc/quintarra")
# A folder of this install's own: a package and a DESTDIR install may run at the same time.
string(RANDOM LENGTH 16 tag)
set(stage "${QUINTARRA_PAGES_STAGE}/${tag}")
set(pages)
foreach(page IN LISTS QUINTARRA_PAGES)
  get_filename_component(name "${page}" NAME)
  configure_file("${page}" "${stage}/${name}" @ONLY)
  execute_process(COMMAND gzip -9n "${stage}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${stage}/${name} failed: ${status}")
  endif()
  list(APPEND pages "${stage}/${name}.gz")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUINTARRA_MANDIR}/man6" TYPE FILE
     FILES ${pages})
file(REMOVE_RECURSE "${stage}")
