# Run while installing: writes the menu entry with the absolute path of the installed launcher.
# Expects SCOFFLER_ENTRY_IN, SCOFFLER_ENTRY_DIR (a scratch folder), SCOFFLER_BINDIR and
# SCOFFLER_APPLICATIONS (both relative to the prefix).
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
# One scratch file for each prefix, so installs side by side never share one.
string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
configure_file("${SCOFFLER_ENTRY_IN}" "${SCOFFLER_ENTRY_DIR}/${key}/scoffler.desktop" @ONLY)
file(INSTALL "${SCOFFLER_ENTRY_DIR}/${key}/scoffler.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/${SCOFFLER_APPLICATIONS}")
