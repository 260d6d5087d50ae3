# The programs of the package, listed once.  Everything that names them
# reads this list: add_program, the launchers in the build folder's bin/,
# the run-examples target (the run preset), the manual pages, the install
# rules and the Debian package; scripts and CI read it from programs.txt in
# the build folder, one name a line.  A program of the list that add_program
# builds is a C++ program; the others are Python scripts, NAME/bin/NAME in
# the source tree (xpplot).
set(PROGRAMS xprates systab fitcheck xpmc xpplot)
# The programs of the list that are Python scripts; the others are C++.
set(PYTHON_PROGRAMS xpplot)

# The build folder's bin/ holds every program of the list, so that
#   PATH="$PWD/build/default/bin:$PATH"
# runs them from the build tree: a link to each C++ program (in a cross
# build, a script that starts it through the emulator) and a script that
# starts each Python program from the source tree.
set(PROGRAMS_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${PROGRAMS_BIN_DIR})
list(JOIN PROGRAMS "\n" programs_lines)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/programs.txt CONTENT "${programs_lines}\n" @ONLY)

# A command of the build folder: a /bin/sh script at PATH that runs the
# words of COMMAND (a list, each word quoted) with the script's arguments.
function(write_launcher path)
  set(words "")
  foreach(word IN LISTS ARGN)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND words "'${word}' ")
  endforeach()
  file(GENERATE OUTPUT ${path} CONTENT "#!/bin/sh\nexec ${words}\"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# add_program(NAME [RECIO_RUNTIME] SOURCE...): the C++ program NAME of the
# list.  Its body is program_body(args) (recio/start.hpp); RECIO_RUNTIME
# starts it with the record I/O run-time's signal handlers and normal stop
# (recio_start), else main() only passes the arguments (program_start).
# Linked statically with STATIC_PROGRAMS, installed in bin, and put in the
# build folder's bin/.
function(add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RECIO_RUNTIME" "" "")
  if(NOT name IN_LIST PROGRAMS)
    message(FATAL_ERROR "add_program(${name}): ${name} is not in the list of programs (cmake/programs.cmake)")
  endif()
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  if(arg_RECIO_RUNTIME)
    target_link_libraries(${name} PRIVATE recio_start recio)
    target_compile_options(${name} PRIVATE ${RECIO_NO_EXCEPTIONS})
  else()
    target_link_libraries(${name} PRIVATE program_start)
  endif()
  if(STATIC_PROGRAMS)
    target_link_options(${name} PRIVATE -static)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    write_launcher(${PROGRAMS_BIN_DIR}/${name} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  else()
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${name}> ${PROGRAMS_BIN_DIR}/${name}
      VERBATIM)
  endif()
endfunction()
