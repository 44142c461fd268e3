# What an install hands to the system besides the programs (man pages, shell completion, the
# AppStream metainfo, the package's documents), and the Debian package `make package` builds.

# Man pages and the documents a Debian package carries go in compressed, as Debian's policy asks.
set(compressed ${PROJECT_BINARY_DIR}/compressed)
set(compressed_files)
foreach(source doc/scoffler.1 doc/scoffle.1 doc/scoffler-launch.1)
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

