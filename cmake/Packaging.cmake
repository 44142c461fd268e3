# What an install hands to the system besides the programs (man pages, shell completion, the
# AppStream metainfo, the package's documents), and the Debian package `make package` builds.

# Man pages and the documents a Debian package carries go in compressed, as Debian's policy asks.
set(compressed ${PROJECT_BINARY_DIR}/compressed)
set(compressed_files)
foreach(source doc/scoffler.1 doc/scoffle.1 doc/scoffler-launch.1 doc/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND compressed_files ${compressed}/${name}.gz)
endforeach()
add_custom_target(compressed-docs ALL DEPENDS ${compressed_files})

install(FILES ${compressed}/scoffler.1.gz ${compressed}/scoffle.1.gz ${compressed}/scoffler-launch.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion and Debian's zsh look for completions of commands from packages.
install(FILES completion/scoffle.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME scoffle)
install(FILES completion/_scoffle DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES shell/org.example.scoffler.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES doc/copyright ${compressed}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scoffler)

# The Debian package: scoffler_VERSION_amd64.deb, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scoffler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Scoffler developers <scoffler@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random-insult generator that lives in the tray")
set(CPACK_PACKAGE_DESCRIPTION
    "The Scoffler composes playful insults from plain-text word lists chosen by
four traits of the victim and delivers them from the tray: on a click, in
timed pop-ups, from an archive, and by mail through its own SMTP client.
scoffle composes and mails them from a terminal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/scoffler)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's X11 platform is a plugin, which no linker dependency names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so the menu entry names /usr/bin/scoffler-launch, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
