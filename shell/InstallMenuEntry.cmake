# Run while installing: writes the menu entry with the absolute path of the installed launcher.
# Expects SCOFFLER_ENTRY_IN, SCOFFLER_ENTRY_OUT and SCOFFLER_BINDIR (relative to the prefix).
set(launcher "${CMAKE_INSTALL_PREFIX}/${SCOFFLER_BINDIR}/scoffler-launch")
# Exec quoting of the Desktop Entry format: reserved characters need the argument in double quotes,
# and inside them ", `, $ and \ take a backslash; every backslash of the value is doubled again.
set(exec "${launcher}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" SCOFFLER_EXEC "${exec}")
string(REPLACE "%" "%%" SCOFFLER_EXEC "${SCOFFLER_EXEC}")
string(REPLACE "\\" "\\\\" SCOFFLER_TRYEXEC "${launcher}")
configure_file("${SCOFFLER_ENTRY_IN}" "${SCOFFLER_ENTRY_OUT}" @ONLY)
