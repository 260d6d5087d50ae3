# Installs the xpplot component of BUILD into PREFIX and runs the installed
# script: it must find its package (in lib/python3/dist-packages, the place
# of the Debian package too) and report the project VERSION, and read a
# report, all without the source tree.

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component xpplot --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()

execute_process(COMMAND ${PREFIX}/bin/xpplot --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "xpplot ${VERSION}\n")
  message(FATAL_ERROR "bin/xpplot --version: status ${status}, '${out}' (expected 'xpplot ${VERSION}'); ${err}")
endif()

# Started through a symbolic link elsewhere, with another package named
# xpplot first on the path, the script still runs the package installed
# beside it.
file(MAKE_DIRECTORY ${PREFIX}/decoy/xpplot ${PREFIX}/links)
file(WRITE ${PREFIX}/decoy/xpplot/__init__.py "raise ImportError('the decoy package was imported')\n")
file(CREATE_LINK ${PREFIX}/bin/xpplot ${PREFIX}/links/xpplot SYMBOLIC)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/decoy ${PREFIX}/links/xpplot --version
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "xpplot ${VERSION}\n")
  message(FATAL_ERROR "xpplot through a link, a decoy package on PYTHONPATH: status ${status}, '${out}'; ${err}")
endif()

# Not a report: the parser answers, matplotlib or not.
file(WRITE ${PREFIX}/notes.txt "some notes\n")
execute_process(COMMAND ${PREFIX}/bin/xpplot -o ${PREFIX}/f.png ${PREFIX}/notes.txt
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "notes.txt:1: not an xprates report")
  message(FATAL_ERROR "bin/xpplot on a file that is no report: status ${status}, ${err}")
endif()

# The example, drawn where matplotlib is there, refused with a hint where not.
execute_process(COMMAND ${PREFIX}/bin/xpplot -o ${PREFIX}/f.svg --csv - ${EXAMPLE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  string(REGEX MATCHALL "\n" lines "${out}")
  list(LENGTH lines count)
  if(NOT count EQUAL 7 OR NOT EXISTS ${PREFIX}/f.svg)
    message(FATAL_ERROR "bin/xpplot on the example: ${count} lines of table, figure: ${PREFIX}/f.svg\n${out}")
  endif()
elseif(NOT (status EQUAL 1 AND err MATCHES "apt-get install python3-matplotlib"))
  message(FATAL_ERROR "bin/xpplot on the example: status ${status}, ${err}")
endif()

file(GLOB_RECURSE caches ${PREFIX}/*__pycache__*)
if(caches)
  message(FATAL_ERROR "the installed script wrote bytecode: ${caches}")
endif()
file(REMOVE_RECURSE ${PREFIX})
